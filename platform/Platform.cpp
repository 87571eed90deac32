/*
 * Keeps one process-wide copy of the service pointers; the services themselves are not copied and
 * must outlive their use.
 */
#include "Platform.h"

#include <QtGlobal>

namespace {
Platform g_platform;
bool g_installed = false;
} // namespace

void Platform::install(const Platform &platform)
{
    g_platform = platform;
    g_installed = true;
}

const Platform &Platform::current()
{
    if (!g_installed)
        qFatal("Platform::current() used before Platform::install()");
    return g_platform;
}
