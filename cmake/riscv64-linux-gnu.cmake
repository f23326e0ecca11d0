# Cross-compiling for 64-bit RISC-V Linux (Debian: g++-riscv64-linux-gnu, qemu-user).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(cross_triplet riscv64-linux-gnu)
set(DALLYFEED_DEBIAN_ARCHITECTURE riscv64)
set(cross_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
