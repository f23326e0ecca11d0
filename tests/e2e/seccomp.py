"""Seccomp filters that make chosen system calls fail as a sandbox, an older kernel or a
failing file system would, for x86_64 and 32-bit x86 programs."""

import ctypes
import errno
import functools
import platform
import struct
import subprocess

# Where in struct seccomp_data the system call's number, its architecture and the low
# halves of its first two arguments are.
_NR, _ARCH, _ARG0, _ARG1 = 0, 4, 16, 24
_X86_64, _I386 = 0xC000003E, 0x40000003
# Each architecture's numbers of the calls the filters fail, fcntl64 too on 32-bit x86.
_CALLS = {
    "kcmp": {_X86_64: (312,), _I386: (349,)},
    "fcntl": {_X86_64: (72,), _I386: (55, 221)},
    "close": {_X86_64: (3,), _I386: (6,)},
}
_F_DUPFD_QUERY = 1027
_LD, _JEQ, _RET = 0x20, 0x15, 0x06
_ALLOW, _ERRNO = 0x7FFF0000, 0x00050000
_EPERM, _EINVAL = errno.EPERM, errno.EINVAL


def _rule(checks, action):
    """BPF that ends in action when every (field, value) check holds, and otherwise jumps
    past its own end to whatever follows."""
    code = []
    length = 2 * len(checks) + 1
    for field, value in checks:
        code.append((_LD, 0, 0, field))
        code.append((_JEQ, 0, length - len(code) - 1, value))
    return code + [(_RET, 0, 0, action)]


def _program(failures):
    """A filter that fails each (call, argument checks, errno) of failures on every
    architecture above, and lets everything else pass."""
    code = []
    for call, checks, error in failures:
        for arch, numbers in _CALLS[call].items():
            for number in numbers:
                code += _rule([(_ARCH, arch), (_NR, number), *checks], _ERRNO | error)
    code.append((_RET, 0, 0, _ALLOW))
    return b"".join(struct.pack("=HBBI", *op) for op in code), len(code)


def _install(*failures):
    program, count = _program(failures)
    filters = ctypes.create_string_buffer(program)

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    fprog = SockFprog(count, ctypes.cast(filters, ctypes.c_void_p))
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if (libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0 or
            libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.byref(fprog), 0, 0) != 0):
        raise OSError(ctypes.get_errno(), "seccomp filter refused")


_NO_DUPFD_QUERY = ("fcntl", [(_ARG1, _F_DUPFD_QUERY)], _EINVAL)


def kernel_as_before_6_10():
    """For preexec_fn: from here on fcntl's F_DUPFD_QUERY is unknown, and only kcmp can
    say whether two descriptors are one open file."""
    _install(_NO_DUPFD_QUERY)


def kernel_keeps_open_files_to_itself():
    """For preexec_fn: from here on the kernel will not say whether two descriptors are one
    open file (no kcmp, no F_DUPFD_QUERY), as in a sandbox on an older kernel."""
    _install(_NO_DUPFD_QUERY, ("kcmp", [], _EPERM))


def closing_stdout_fails(error=errno.EIO):
    """A preexec_fn: from there on closing descriptor 1 fails with error, as on a file
    system that reports a failed write only at close (with EBADF, a FUSE one can)."""
    return functools.partial(_install, ("close", [(_ARG0, 1)], error))


@functools.cache
def seccomp_works():
    """Whether this machine lets a child install the filters above (x86_64 Linux, and no
    sandbox that forbids it)."""
    if platform.system() != "Linux" or platform.machine() != "x86_64":
        return False
    try:
        subprocess.run(["true"], preexec_fn=kernel_keeps_open_files_to_itself, check=True)
    except (OSError, subprocess.SubprocessError):
        return False
    return True
