/* Preloaded into the program to make its SIP stack fail to start, the same
 * on every machine: a thread that the program's own (statically linked) code
 * asks for is refused, while the threads of the shared libraries (the widget
 * toolkit, the C++ runtime, the sound libraries) are created as usual. With
 * REFUSE_THREADS_WHILE set to a file name, only while that file exists. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct lookup {
    uintptr_t address;
    int in_program;
};

static int find_in_program(struct dl_phdr_info *info, size_t size, void *data)
{
    struct lookup *lookup = data;
    (void)size;
    /* The first object listed is the program itself. */
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
        if (segment->p_type != PT_LOAD)
            continue;
        uintptr_t start = info->dlpi_addr + segment->p_vaddr;
        if (lookup->address >= start && lookup->address < start + segment->p_memsz)
            lookup->in_program = 1;
    }
    return 1;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    static create_fn real;
    if (!real)
        real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    struct lookup lookup = {(uintptr_t)__builtin_return_address(0), 0};
    dl_iterate_phdr(find_in_program, &lookup);
    const char *flag = getenv("REFUSE_THREADS_WHILE");
    if (lookup.in_program && (flag == NULL || access(flag, F_OK) == 0))
        return EAGAIN;
    return real(thread, attr, start, arg);
}
