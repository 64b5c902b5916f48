# The board's own ABI: 32-bit ARM EABI, little-endian, soft float, ARM926EJ-S, through Debian's
# armel cross compiler (crossbuild-essential-armel) and the armel libraries of Debian's multiarch
# (libx264-dev:armel, libgtest-dev:armel). Programs and tests run on the host under qemu-user:
#   cmake -S . -B build-arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armel.cmake
set(KV_ARM_TRIPLET arm-linux-gnueabi)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
# Packages and libraries are looked up in /usr/lib/arm-linux-gnueabi, never in the host's directory.
set(CMAKE_LIBRARY_ARCHITECTURE ${KV_ARM_TRIPLET})
set(CMAKE_C_COMPILER ${KV_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KV_ARM_TRIPLET}-g++)

# Position-dependent programs, as the board's are: no GOT in the delivered driver object.
set(CMAKE_C_FLAGS_INIT "-mcpu=arm926ej-s -marm -fno-pie")
# -Wno-psabi: GCC notes that argument passing changed in GCC 7.1; nothing here links older objects.
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm926ej-s -marm -fno-pie -Wno-psabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-no-pie")
# ARMv5 has no 64-bit atomic instructions: std::atomic of 8 bytes calls libatomic.
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--push-state,--as-needed -latomic -Wl,--pop-state" CACHE STRING
    "Libraries linked into every C++ program")

# Without a triplet pkg-config, the host one reads the armel .pc files alone.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KV_ARM_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Target programs run on an emulated ARM926 (test discovery, ctest, the end-to-end runs) with the
# armel run-time libraries of Debian's multiarch, loaded by their own /lib/ld-linux.so.3. The cross
# toolchain's copies in /usr/arm-linux-gnueabi only serve the link: a loader taken from there
# (qemu's -L) would pair with the multiarch C library of the host's cache and crash in fork.
find_program(KV_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KV_QEMU_ARM} -cpu arm926)
