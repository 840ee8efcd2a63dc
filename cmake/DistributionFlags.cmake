# The flags a distribution expects of every program and module it ships.
#
# Hardening:
# fortified libc calls (which need the optimiser), a stack protector, a
# read-only relocation table bound at start, and position-independent
# executables. The sanitizer and fuzzing builds leave them out: their
# run-time replaces the very functions that fortification wraps.

option(ZC_HARDENING "Build with the hardening flags of a distribution package" ON)

if(ZC_HARDENING AND NOT ZC_SANITIZE AND NOT ZC_FUZZ)
    # A compiler that fortifies on its own (at another level) would warn of
    # the redefinition.
    add_compile_options(
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
        -fstack-protector-strong)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# Every object is position-independent, and executables are linked as PIE.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

# A module names libc among the libraries it needs even when none of its own
# code calls it (the cryptography's module calls libcrypto alone): the
# compiler links with --as-needed, which would leave libc out, and a loader
# or checker that reads the module alone would then see a library without
# its C library.
string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,--push-state,--no-as-needed,-lc,--pop-state")
