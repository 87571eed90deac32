// A dynamic-linker audit module (LD_AUDIT) for the end-to-end tests: loading an object whose path
// ends with $QUORVANE_SLOW_LOAD takes $QUORVANE_SLOW_LOAD_MS milliseconds longer, as a first load
// from a cold disk or on a busy machine does. Nothing else in the process changes: it binds no
// symbol and sees every load only as the linker reports it.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <link.h>

extern "C" {

unsigned int la_version(unsigned int)
{
    return LAV_CURRENT;
}

unsigned int la_objopen(struct link_map *map, Lmid_t, uintptr_t *)
{
    const char *suffix = std::getenv("QUORVANE_SLOW_LOAD");
    const char *delay = std::getenv("QUORVANE_SLOW_LOAD_MS");
    if (!suffix || !*suffix || !delay || !map->l_name)
        return 0;
    const size_t n = std::strlen(map->l_name);
    const size_t m = std::strlen(suffix);
    if (n < m || std::strcmp(map->l_name + n - m, suffix) != 0)
        return 0;
    const long ms = std::atol(delay);
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0) {
    }
    return 0;
}

} // extern "C"
