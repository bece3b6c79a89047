"""The command lines of the tools: argparse, with the tools' one-line messages and the rules the
tools share. `--` ends the options (every word after it is an input), the word after an option
that takes a value is its value (even one that starts with a dash, but never `--`), a flag takes
no value, and no option is abbreviated."""

from __future__ import annotations

import argparse

from .text import EXIT_USAGE, say, unknown_option

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, NoReturn, Sequence


class UsageError(Exception):
    """Wrong usage: one line, status 2, nothing made."""


class _Formatter(argparse.HelpFormatter):
    """argparse's formatter at a fixed width. The tools print help of their own; argparse makes a
    formatter for each option it adds, and one that asks the terminal's width imports shutil (a
    page is a short process: that import alone costs about as much as argparse)."""

    def __init__(self, prog: str) -> None:
        super().__init__(prog, width=100)


class Parser(argparse.ArgumentParser):
    """argparse for one tool: its errors raise UsageError (the tool says them in its own words),
    -h/--help is the tool's to add, and the words that are no option are collected in order
    (parse())."""

    def __init__(self, prog: str) -> None:
        super().__init__(prog=prog, add_help=False, allow_abbrev=False, formatter_class=_Formatter)

        self._valued: set[str] = set()
        self._flags: set[str] = set()
        self.options: list[str] = []  # every option string, in the order added
        super().add_argument("words", nargs="*")

    def add_argument(self, *names: str, **kwargs: Any) -> argparse.Action:
        action = super().add_argument(*names, **kwargs)
        if action.option_strings:
            (self._valued if action.nargs is None else self._flags).update(action.option_strings)
            self.options += action.option_strings
        return action

    def error(self, message: str) -> NoReturn:
        raise UsageError(message)

    def parse(self, argv: Sequence[str]) -> tuple[argparse.Namespace, list[str]]:
        """The options of argv, with its other words (those after `--` included) in order as
        `words`; and the options this parser does not know, as given (when there are any, the
        words are incomplete: a word after an unknown option may be its value)."""
        before, after = self._prepared(argv)
        args, unknown = self.parse_known_intermixed_args(before)
        args.words = [*args.words, *after]
        return args, [word for word in unknown if word.startswith("-")]

    def read(
        self, argv: Sequence[str], help_text: str, also: Sequence[str] = ()
    ) -> argparse.Namespace | int:
        """The options and words of a tool whose options are all this parser's (-h/--help
        among them), or its exit status when that is all it does: 0 with help_text printed, 2
        with a usage error said in one line (an unknown option with the one of its options or
        of `also` it is a near miss of)."""
        try:
            args, unknown = self.parse(argv)
        except UsageError as e:
            say(self.prog, f"{e}; see {self.prog} --help")
            return EXIT_USAGE
        if args.help:
            print(help_text.strip())
            return 0
        if unknown:
            hint = unknown_option(unknown[0], [*self.options, *also])
            say(self.prog, f"{hint}; see {self.prog} --help")
            return EXIT_USAGE
        return args

    def _prepared(self, argv: Sequence[str]) -> tuple[list[str], list[str]]:
        """argv up to its `--` with each value joined to its option (`--name=-x.csv`, `-o-x`:
        argparse would take a value that starts with a dash for an option), and the words after
        `--`."""
        words: list[str] = []
        k = 0
        while k < len(argv):
            word = argv[k]
            k += 1
            if word == "--":
                return words, list(argv[k:])
            if word in self._valued:
                if k >= len(argv) or argv[k] == "--":
                    raise UsageError(f"{word} needs a value")
                value = argv[k]
                k += 1
                if word.startswith("--"):
                    words.append(f"{word}={value}")
                elif value.startswith("-"):
                    words.append(word + value)
                else:
                    words += [word, value]
                continue
            name, equals, _ = word.partition("=")
            if equals and name.startswith("--") and name in self._flags:
                raise UsageError(f"{name} takes no value")
            words.append(word)
        return words, []
