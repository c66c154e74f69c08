#!/usr/bin/python3
"""Writes the help's contents.html, index.html and search.html from the
pages in help/ (one per window, named after its help context). Run by hand
after adding or changing a page; the results are kept in the repository."""
import html
import pathlib
import re

HELP = pathlib.Path(__file__).resolve().parent / "help"
HEAD = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>%s - Corvane help</title></head>
<body>
"""
SECTIONS = ["Checks", "Alerts", "Exports, reports and filters", "Options", "Wizards"]
# Pages of the main window's own commands.
MONITOR_PAGES = {"131191", "131320", "131375", "131381", "131388", "131431"}


def pages():
    for path in sorted(HELP.glob("[0-9]*.html")):
        text = path.read_text(encoding="utf-8")
        title = re.search(r"<title>(.*?) - Corvane help</title>", text).group(1)
        body = re.sub(r"<[^>]+>", " ", re.sub(r"(?s)<head>.*?</head>", "", text))
        body = " ".join(html.unescape(body).split()).replace(" Contents", "")
        yield path.name, html.unescape(title), body


def section(name, title):
    number = name.split(".")[0]
    if int(number) >= 196700:
        return "Wizards"
    if number in MONITOR_PAGES:
        return "Exports, reports and filters"
    if number == "131396":
        return "Options"
    if title == "Check options" or "alert" not in title.lower() and "options" not in title.lower():
        return "Alerts" if "alert" in title.lower() else "Checks"
    if "alert" in title.lower():
        return "Alerts"
    return "Options"


def link(name, title):
    return '<li><a href="%s">%s</a></li>\n' % (name, html.escape(title))


def main():
    found = list(pages())
    by_title = sorted(found, key=lambda page: page[1].lower())

    out = HEAD % "Contents" + """<h1>Corvane help</h1>
<p>Corvane watches computers and services on your network: each check tests one thing (a host answers, a port opens, a web page loads, a disk has room, ...) at its interval, and its alerts act when the result changes. Checks are kept in groups in a data file; the monitor shows them and runs them while it is open, and the service runs the same file with nobody logged on.</p>
<p>Each window's help opens with F1 in that window. See also the <a href="index.html">index</a> and the <a href="search.html">search</a>.</p>
"""
    for name in SECTIONS:
        out += "<h2>%s</h2>\n<ul>\n" % html.escape(name)
        out += "".join(link(page, title) for page, title, _ in found if section(page, title) == name)
        out += "</ul>\n"
    (HELP / "contents.html").write_text(out + "</body>\n</html>\n", encoding="utf-8")

    out = HEAD % "Index" + "<h1>Index</h1>\n"
    out += '<p><a href="contents.html">Introduction and contents</a> &middot; <a href="search.html">Search</a></p>\n<ul>\n'
    out += "".join(link(page, title) for page, title, _ in by_title)
    (HELP / "index.html").write_text(out + "</ul>\n</body>\n</html>\n", encoding="utf-8")

    out = HEAD % "Search" + """<h1>Search</h1>
<p><label for="words">Words:</label> <input id="words" type="search" autofocus></p>
<p>Shows the pages whose title or text holds every word. <a href="contents.html">Contents</a> &middot; <a href="index.html">Index</a></p>
<ul id="pages">
"""
    for page, title, body in by_title:
        out += '<li data-text="%s"><a href="%s">%s</a></li>\n' % (
            html.escape(body.lower(), quote=True), page, html.escape(title))
    out += """</ul>
<script>
const words = document.getElementById("words");
words.addEventListener("input", () => {
  const wanted = words.value.toLowerCase().split(/\\s+/).filter((w) => w.length > 0);
  for (const page of document.querySelectorAll("#pages li")) {
    const text = page.dataset.text + " " + page.textContent.toLowerCase();
    page.hidden = !wanted.every((w) => text.includes(w));
  }
});
</script>
</body>
</html>
"""
    (HELP / "search.html").write_text(out, encoding="utf-8")


if __name__ == "__main__":
    main()
