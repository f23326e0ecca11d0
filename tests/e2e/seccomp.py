"""A seccomp filter that keeps the kernel from saying whether two descriptors are one open
file, as a sandbox or an older kernel does, for x86_64 and 32-bit x86 programs."""

import ctypes
import functools
import platform
import struct
import subprocess

# Where in struct seccomp_data the system call's number, its architecture and its second
# argument's low half are; each architecture's numbers of kcmp and of fcntl (fcntl64 too
# on 32-bit x86).
_NR, _ARCH, _ARG1 = 0, 4, 24
_AUDIT_ARCHES = {0xC000003E: (312, (72,)), 0x40000003: (349, (55, 221))}
_F_DUPFD_QUERY = 1027
_LD, _JEQ, _RET = 0x20, 0x15, 0x06
_ALLOW, _ERRNO = 0x7FFF0000, 0x00050000
_EPERM, _EINVAL = 1, 22


def _rule(checks, action):
    """BPF that ends in action when every (field, value) check holds, and otherwise jumps
    past its own end to whatever follows."""
    code = []
    length = 2 * len(checks) + 1
    for field, value in checks:
        code.append((_LD, 0, 0, field))
        code.append((_JEQ, 0, length - len(code) - 1, value))
    return code + [(_RET, 0, 0, action)]


def _program(kcmp_too):
    """A filter that answers fcntl's F_DUPFD_QUERY with EINVAL, as a kernel before 6.10
    does, and with kcmp_too kcmp with EPERM, as a sandbox does; everything else passes."""
    code = []
    for arch, (kcmp, fcntls) in _AUDIT_ARCHES.items():
        if kcmp_too:
            code += _rule([(_ARCH, arch), (_NR, kcmp)], _ERRNO | _EPERM)
        for fcntl in fcntls:
            code += _rule([(_ARCH, arch), (_NR, fcntl), (_ARG1, _F_DUPFD_QUERY)],
                          _ERRNO | _EINVAL)
    code.append((_RET, 0, 0, _ALLOW))
    return b"".join(struct.pack("=HBBI", *op) for op in code), len(code)


def _install(kcmp_too):
    program, count = _program(kcmp_too)
    filters = ctypes.create_string_buffer(program)

    class SockFprog(ctypes.Structure):  # pylint: disable=too-few-public-methods
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    fprog = SockFprog(count, ctypes.cast(filters, ctypes.c_void_p))
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if (libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0 or
            libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.byref(fprog), 0, 0) != 0):
        raise OSError(ctypes.get_errno(), "seccomp filter refused")


def kernel_as_before_6_10():
    """For preexec_fn: from here on fcntl's F_DUPFD_QUERY is unknown, and only kcmp can
    say whether two descriptors are one open file."""
    _install(kcmp_too=False)


def kernel_keeps_open_files_to_itself():
    """For preexec_fn: from here on the kernel will not say whether two descriptors are one
    open file (no kcmp, no F_DUPFD_QUERY), as in a sandbox on an older kernel."""
    _install(kcmp_too=True)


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
