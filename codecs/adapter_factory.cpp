/*
 * Ties a codec factory's registration to the pool and mutex it needs, with a non-null endpt as the
 * mark that the record is in use. Registering fills the record before the codec manager sees it,
 * and each failure once the pool exists ends in release, which puts the record back to its
 * unregistered state so that a later call can start again.
 */
#include "codecs/adapter_factory.h"

namespace {

void release(adapter_factory &factory)
{
    // The mutex goes before the pool because it was created from that pool's memory. It is null
    // when its own creation failed.
    if (factory.mutex)
        pj_mutex_destroy(factory.mutex);
    if (factory.pool)
        pj_pool_release(factory.pool);
    factory.mutex = nullptr;
    factory.pool = nullptr;
    factory.endpt = nullptr;
}

} // namespace

pj_status_t adapter_factory_register(adapter_factory &factory, pjmedia_endpt *endpt,
                                     pjmedia_codec_factory_op *op, const char *name)
{
    if (factory.endpt)
        return PJ_SUCCESS;
    if (!endpt)
        return PJ_EINVAL;
    factory.base.op = op;
    factory.base.factory_data = nullptr;
    factory.pool = pjmedia_endpt_create_pool(endpt, name, 4000, 4000);
    if (!factory.pool)
        return PJ_ENOMEM;
    factory.endpt = endpt;
    pj_status_t status = pj_mutex_create_simple(factory.pool, name, &factory.mutex);
    pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(endpt);
    if (status == PJ_SUCCESS && !mgr)
        status = PJ_EINVALIDOP;
    if (status == PJ_SUCCESS)
        status = pjmedia_codec_mgr_register_factory(mgr, &factory.base);
    if (status != PJ_SUCCESS)
        release(factory);
    return status;
}

pj_status_t adapter_factory_unregister(adapter_factory &factory)
{
    if (!factory.endpt)
        return PJ_SUCCESS;
    pj_mutex_lock(factory.mutex);
    pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(factory.endpt);
    pj_status_t status = mgr ? pjmedia_codec_mgr_unregister_factory(mgr, &factory.base) : PJ_EINVALIDOP;
    // Unlocked here because release destroys the mutex next.
    pj_mutex_unlock(factory.mutex);
    release(factory);
    return status;
}
