#pragma once
// What the codec adapters' factories share: the factory record with its own
// pool and mutex, and its registration with the endpoint's codec manager.

#include <pjmedia-codec/types.h>
#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>

struct adapter_factory {
    pjmedia_codec_factory base;
    pjmedia_endpt *endpt;  // non-null while registered
    pj_pool_t *pool;
    pj_mutex_t *mutex;
};

// Creates the pool and mutex (both named `name`, pool 4000 bytes initial and
// increment) and registers the factory with `op`. Returns PJ_SUCCESS at once
// when the factory is registered already; on a failure nothing stays behind.
pj_status_t adapter_factory_register(adapter_factory &factory, pjmedia_endpt *endpt,
                                     pjmedia_codec_factory_op *op, const char *name);

// Unregisters the factory and releases its mutex and pool; nothing when it is
// not registered.
pj_status_t adapter_factory_unregister(adapter_factory &factory);
