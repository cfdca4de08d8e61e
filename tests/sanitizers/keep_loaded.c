/* Preloaded into the processes of the AddressSanitizer stage. SDL and Mesa unload
   the display driver before the process ends, and LeakSanitizer then cannot name
   the library behind what the driver kept ("<unknown module>"), so no third-party
   suppression applies. Keeping every library loaded until exit lets it name them.
   Nothing else changes: the library's memory stays where it was. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
