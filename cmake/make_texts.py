#!/usr/bin/env python3
"""Makes the Windows window's translations from the translators' sources that the Qt window uses.

usage: make_texts.py OUTPUT_FOLDER SOURCE.ts...

For each zarvok_<language>.ts it writes <language>.texts: every message translated, and not kept
only as history, as its context, its English source and its translation, each ended by a zero
byte, in UTF-8. texts.rc names them as RCDATA resources called TEXTS_<LANGUAGE>, which the window
chooses among by the user's interface language.
"""

import pathlib
import sys
import xml.etree.ElementTree as ElementTree

# Messages the translators' tool keeps only as history.
DROPPED = {"obsolete", "vanished"}


def translations(source):
    for context in ElementTree.parse(source).getroot().iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            if message.get("numerus") == "yes":
                sys.exit(f"{source}: plural forms are not read by the Windows window")
            translation = message.find("translation")
            if translation is None or translation.get("type") in DROPPED or not translation.text:
                continue
            yield name, message.findtext("source", ""), translation.text


def main():
    output = pathlib.Path(sys.argv[1])
    output.mkdir(parents=True, exist_ok=True)
    lines = []
    for source in sorted(sys.argv[2:]):
        language = pathlib.Path(source).stem.split("_", 1)[1]
        texts = output / f"{language}.texts"
        record = bytearray()
        for entry in translations(source):
            for text in entry:
                record += text.encode("utf-8") + b"\0"
        texts.write_bytes(bytes(record))
        lines.append(f'TEXTS_{language.upper()} RCDATA "{texts.as_posix()}"\n')
    (output / "texts.rc").write_text("".join(lines), encoding="utf-8")


if __name__ == "__main__":
    main()
