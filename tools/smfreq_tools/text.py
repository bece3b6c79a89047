"""Messages of the tools: one line each, with text from files and names shown, never obeyed."""

import os
import sys


def shown(text):
    """text as it may stand on a terminal: control characters (C0, DEL, C1) and bytes that were
    not UTF-8 (surrogate escapes of file names) written as \\xNN, a backslash as \\\\."""
    out = []
    for ch in str(text):
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif o < 0x20 or o == 0x7F or 0x80 <= o < 0xA0:
            out.append(f"\\x{o:02x}")
        elif 0xDC80 <= o <= 0xDCFF:  # a byte of a name that is not UTF-8
            out.append(f"\\x{o - 0xDC00:02x}")
        elif 0xD800 <= o <= 0xDFFF:
            out.append(f"\\u{o:04x}")
        else:
            out.append(ch)
    return "".join(out)


def one_line(text):
    """Runs of white space (line ends included) as one blank."""
    return " ".join(str(text).split())


def error_line(text):
    """The reason in what a program printed on standard error: its last line that is neither a
    warning nor a hint in brackets (such as a pointer to --help)."""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    reasons = [line for line in lines if "warning:" not in line and not line.startswith("(")]
    return (reasons or lines or [""])[-1]


def say(prog, message, stream=None):
    """One line 'prog: message' on standard error (or stream), terminal controls escaped."""
    print(f"{prog}: {shown(message)}", file=stream or sys.stderr, flush=True)


class Failure(Exception):
    """A reason to stop, shown as one line."""


def run_main(main):
    """Runs main(argv) and exits with its status; a reader that stopped early (`| head`) ends
    the program quietly, an interrupt with status 130."""
    try:
        status = main(sys.argv[1:])
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 1
    except KeyboardInterrupt:
        status = 130
    sys.exit(status)
