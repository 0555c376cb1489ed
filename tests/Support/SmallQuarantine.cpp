// Linked into the programs that measure their own peak memory. AddressSanitizer keeps every
// freed block out of use (and resident) until its quarantine of 256 MB is full, so a peak taken
// under it counts every byte a run ever received, long given back; a quarantine of a few
// megabytes still catches a use after free of what was just freed.
#if defined(__SANITIZE_ADDRESS__)
extern "C" char const* __asan_default_options()
{
    return "quarantine_size_mb=4";
}
#endif
