"""Every relative link of the front page, the manual and the project's notes leads somewhere: to a
file of the repository and, with #anchor, to a heading of that file (as GitHub names headings).
    links.py SOURCE_DIR"""
import pathlib
import re
import sys

SOURCE = pathlib.Path(sys.argv[1])
LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchors(path):
    """The anchors GitHub gives the headings of a Markdown file."""
    seen, names = {}, set()
    in_code = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            in_code = not in_code
        if in_code or not line.startswith("#"):
            continue
        text = line.lstrip("#").strip().lower()
        slug = re.sub(r"[^\w\- ]", "", text).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        names.add(slug if n == 0 else f"{slug}-{n}")
    return names


def main():
    pages = [
        SOURCE / "README.md",
        SOURCE / "CONTRIBUTING.md",
        SOURCE / "CHANGELOG.md",
        *sorted((SOURCE / "docs").glob("*.md")),
    ]
    broken = []
    for page in pages:
        if not page.exists():
            continue
        text = re.sub(r"(?ms)^```.*?^```", "", page.read_text(encoding="utf-8"))
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            dest = (page.parent / file).resolve() if file else page
            name = f"{page.relative_to(SOURCE)}: {target}"
            if not dest.exists():
                broken.append(f"{name}: no such file")
            elif anchor and dest.suffix == ".md" and anchor not in anchors(dest):
                broken.append(f"{name}: no heading #{anchor} in {dest.relative_to(SOURCE)}")
    for b in broken:
        print(b)
    sys.exit(1 if broken else 0)


main()
