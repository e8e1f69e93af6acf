#!/usr/bin/python3
"""Builds the Debian package with `make package` after `make run`'s build, and checks it as a
packager would.

Checks the file list, owners and modes, the control fields and the dependencies that
dpkg-shlibdeps found, runs lintian (errors, and hardening or leftover-section notes, fail) and
the validators of the desktop entry and the software-centre entry, checks that the version CMake
gives appears unchanged in the package, its changelog, its software-centre entry and
`zarvok-reserve --version`, that both manual pages carry the release's date and version, that the
desktop entry and the software-centre entry carry every translation of the translators' files,
that apropos finds both manual pages, and that a second build, from a clone elsewhere, gives the
same bytes.

Usage: package_test.py SOURCE_FOLDER WORK_FOLDER VERSION
"""

import glob
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

APP_ID = "org.example.zarvok"


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def run(args, want_stderr=False, env=None):
    """Stdout of a command that must succeed; its stderr instead when want_stderr is set."""
    result = subprocess.run(args, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise Failure(f"{' '.join(args)} ended with {result.returncode}:\n"
                      f"{result.stdout}{result.stderr}")
    return result.stderr if want_stderr else result.stdout


def check(condition, text, faults=()):
    """Logs text when condition holds; fails with text and the faults found otherwise."""
    if not condition:
        raise Failure(text + "".join("\n  " + fault for fault in faults))
    log("ok: " + text)


def build_package(source, build):
    """The package of a release build, made as `make package` makes it."""
    run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
         "-DZARVOK_TESTS=OFF"])
    for old in glob.glob(os.path.join(build, "*.deb")):
        os.remove(old)
    return run(["cmake", "--build", build, "-j", str(os.cpu_count() or 1), "--target", "package"])


def build_checked_package(clone):
    """The package as `make package` makes it after `make run` has built the programs: from the
    same release build, compiling nothing again."""
    build = os.path.join(clone, "build")
    # A group-writable umask, common on desktops, must not leak into the package's modes.
    os.umask(0o002)
    # The make that runs these tests, if any, lends none of its jobs.
    env = {name: value for name, value in os.environ.items()
           if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    jobs = f"JOBS={os.cpu_count() or 1}"
    built = run(["make", "-C", clone, "build", jobs], env=env)
    packaged = run(["make", "-C", clone, "package", jobs], env=env)
    warnings = [line for line in (built + packaged).splitlines() if "warning:" in line]
    check(not warnings, "the release build gives no warnings", warnings)
    compiled = [line for line in packaged.splitlines() if "Building CXX" in line]
    check(not compiled, "`make package` after the build of `make run` compiles nothing again",
          compiled[:5])
    return build


def clone_of_the_tree(source, clone):
    """A clone of the source's commit, with the changes of its working tree: what a checkout of
    the same sources would hold."""
    # The tests may run as root from a checkout of another user's.
    git = ["git", "-c", f"safe.directory={source}"]
    run(git + ["clone", "--quiet", "--no-hardlinks", source, clone])
    changes = subprocess.run(git + ["-C", source, "diff", "HEAD", "--binary"],
                             capture_output=True, check=True).stdout
    if changes:
        subprocess.run(["git", "-C", clone, "apply", "--binary", "-"], input=changes,
                       capture_output=True, check=True)
    for name in run(git + ["-C", source, "ls-files", "--others", "--exclude-standard",
                           "-z"]).split("\0"):
        if name:
            os.makedirs(os.path.dirname(os.path.join(clone, name)), exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(clone, name))


def sha256(path):
    with open(path, "rb") as package:
        return hashlib.sha256(package.read()).hexdigest()


def check_reproducible(source, work, deb):
    clone = os.path.join(work, "second-clone-elsewhere")
    clone_of_the_tree(source, clone)
    second_build = os.path.join(clone, "build")
    build_package(clone, second_build)
    second = os.path.join(second_build, os.path.basename(deb))
    log(f"sha256 {sha256(deb)}  {deb}\nsha256 {sha256(second)}  {second}")
    with open(deb, "rb") as first_bytes, open(second, "rb") as second_bytes:
        check(first_bytes.read() == second_bytes.read(),
              "a second build, from a clone elsewhere, gives the same bytes")


def expected_files(source):
    """Every regular file the package must hold, and nothing else."""
    files = {"usr/bin/zarvok", "usr/bin/zarvok-reserve",
             f"usr/share/applications/{APP_ID}.desktop",
             f"usr/share/metainfo/{APP_ID}.metainfo.xml",
             "usr/share/icons/hicolor/scalable/apps/zarvok.svg",
             "usr/share/doc/zarvok/copyright", "usr/share/doc/zarvok/changelog.gz"}
    for translation in glob.glob(os.path.join(source, "resources", "translations", "*.ts")):
        name = os.path.splitext(os.path.basename(translation))[0]
        files.add(f"usr/share/zarvok/translations/{name}.qm")
    for size in ("16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"):
        files.add(f"usr/share/icons/hicolor/{size}/apps/zarvok.png")
    for page in glob.glob(os.path.join(source, "doc", "*.1")):
        files.add("usr/share/man/man1/" + os.path.basename(page) + ".gz")
    for example in glob.glob(os.path.join(source, "doc", "examples", "*")):
        files.add("usr/share/doc/zarvok/examples/" + os.path.basename(example))
    return files


def check_contents(deb, source):
    """File list with owners and modes, from `dpkg-deb --contents`."""
    modes, wrong = {}, []
    for line in run(["dpkg-deb", "--contents", deb]).splitlines():
        mode, owner, _size, _day, _time, path = line.split(None, 5)
        path = path.removeprefix("./")
        modes[path] = mode
        if owner != "root/root":
            wrong.append(f"{path} belongs to {owner}")
    check(not wrong, "everything belongs to root", wrong)
    regular = {path for path, mode in modes.items() if mode.startswith("-")}
    expected = expected_files(source)
    check(regular == expected, "the package holds exactly the expected files",
          [f"extra: {sorted(regular - expected)}", f"missing: {sorted(expected - regular)}"])
    for path, mode in modes.items():
        want = ("drwxr-xr-x" if mode.startswith("d") else
                "-rwxr-xr-x" if path.startswith("usr/bin/") else "-rw-r--r--")
        if mode != want:
            wrong.append(f"{path} is {mode}, not {want}")
    check(not wrong, "programs and folders are rwxr-xr-x, other files rw-r--r--", wrong)


def check_control(deb, version):
    field = lambda name: run(["dpkg-deb", "--field", deb, name]).strip()  # noqa: E731
    check(field("Package") == "zarvok", "the package is called zarvok")
    check(field("Version") == version, f"its version is the project's {version}")
    check(field("Section") == "utils" and field("Priority") == "optional",
          "section utils, priority optional")
    check(re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", field("Maintainer")) is not None,
          "a maintainer with an address")
    check(field("Homepage") == "https://zarvok.example.org", "the homepage is the About link")
    description = field("Description").splitlines()
    check(len(description) > 1 and "zarvok-reserve" in field("Description"),
          "a summary and a long description naming both programs")
    depends = [entry.split()[0] for entry in field("Depends").split(", ")]
    for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6"):
        check(library in depends, f"depends on {library}, as dpkg-shlibdeps found")
    check(not [d for d in depends if d.startswith(("libasan", "libubsan"))],
          "no sanitizer run-time among the dependencies")
    recommends = field("Recommends").split(", ")
    check({"qt6-translations-l10n", "xdg-utils"} <= set(recommends),
          "recommends Qt's translations, and xdg-utils for the About link")


def release_date(root):
    with open(f"{root}/usr/share/metainfo/{APP_ID}.metainfo.xml") as entry:
        return re.search(r'<release version="[^"]+" date="([^"]+)"', entry.read()).group(1)


def check_documents(root, source, version):
    date = release_date(root)
    for page in glob.glob(os.path.join(source, "doc", "*.1")):
        name = os.path.basename(page)
        packed_page = os.path.join(root, "usr/share/man/man1", name)
        with gzip.open(packed_page + ".gz", "rb") as packed, open(packed_page, "wb") as unpacked:
            unpacked.write(packed.read())
        with open(page) as original, open(packed_page) as packed:
            want = original.read().replace("@ZARVOK_RELEASE_DATE@", date).replace(
                "@PROJECT_VERSION@", version)
            check(packed.read() == want,
                  f"the manual page {name} is the tree's, with the release's date and version")
        with open(packed_page) as packed:
            title = packed.readline()
        check(f'1 "{date}" "Zarvok {version}"' in title,
              f"{name} is dated {date}, the release's day", [title])
        warnings = run(["man", "--warnings", "-l", packed_page], want_stderr=True)
        os.remove(packed_page)
        check(not warnings, f"man finds nothing to warn about in {name}", [warnings])
    with open(f"{root}/usr/share/doc/zarvok/copyright") as copyright_file:
        copyright_text = copyright_file.read()
    with open(os.path.join(source, "LICENSE")) as licence_file:
        last_line = licence_file.read().strip().splitlines()[-1]
    check(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                    "copyright-format/1.0/")
          and "\nLicense: MIT\n" in copyright_text and " " + last_line in copyright_text,
          "the copyright file states the MIT licence of LICENSE, machine-readable")
    with gzip.open(f"{root}/usr/share/doc/zarvok/changelog.gz", "rt") as changelog:
        check(changelog.readline().startswith(f"zarvok ({version}) "),
              "the changelog's entry is this version")


def check_desktop_entries(root, source, version):
    desktop = f"{root}/usr/share/applications/{APP_ID}.desktop"
    metainfo = f"{root}/usr/share/metainfo/{APP_ID}.metainfo.xml"
    run(["desktop-file-validate", desktop])
    log("ok: desktop-file-validate passes")
    run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    log("ok: appstreamcli validate --no-net passes")
    with open(metainfo) as entry:
        text = entry.read()
    check(f"<id>{APP_ID}</id>" in text
          and f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>' in text,
          "the software-centre entry launches the desktop entry of the same id")
    check(re.search(rf'<release version="{re.escape(version)}" date="\d{{4}}-\d\d-\d\d"', text)
          is not None, f"the software-centre entry has a release {version}")
    with open(desktop) as entry:
        check("\nExec=zarvok\n" in entry.read(), "the desktop entry starts zarvok")
    check_entry_translations(desktop, metainfo, source)


def translations(source, context):
    """{language: {English text: translation}} of one context of the translators' files."""
    found = {}
    for path in glob.glob(os.path.join(source, "resources", "translations", "zarvok_*.ts")):
        language = os.path.basename(path)[len("zarvok_"):-len(".ts")]
        texts = found.setdefault(language, {})
        for element in ElementTree.parse(path).getroot():
            if element.findtext("name") != context:
                continue
            for message in element.iter("message"):
                translation = message.find("translation")
                if translation.get("type") is None and translation.text:
                    texts[message.findtext("source")] = translation.text
    return found


def check_entry_translations(desktop, metainfo, source):
    """The menu and the software centre speak the window's languages, from the same files."""
    with open(desktop) as entry:
        lines = entry.read().splitlines()
    english = dict(line.split("=", 1) for line in lines if "=" in line and "[" not in line)
    missing = []
    for language, texts in translations(source, "DesktopEntry").items():
        for key in ("Name", "GenericName", "Comment", "Keywords"):
            want = f"{key}[{language}]={texts.get(english[key], '?')}"
            if want not in lines:
                missing.append(want)
    check(not missing, "the desktop entry carries the translators' Name, GenericName, Comment "
          "and Keywords", missing)
    component = ElementTree.parse(metainfo).getroot()
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    for language, texts in translations(source, "SoftwareCentreEntry").items():
        translated = {" ".join(element.text.split()) for element in component.iter()
                      if element.get(lang) == language and element.text}
        for tag in ("summary", "p", "caption"):
            for element in component.iter(tag):
                if element.get(lang) is None:
                    text = " ".join(element.text.split())
                    if texts.get(text) not in translated:
                        missing.append(f"{tag} {text[:40]}... in {language}")
    check(not missing, "the software-centre entry carries the translators' summary, paragraphs "
          "and caption", missing)


def check_fortified(build):
    """Every source compiled with the checked buffer functions. lintian guesses this from the
    symbols, and takes a program whose reads all have sizes known only at run time (read, pread)
    and whose other checked calls it does not count (memcpy) for one built without them."""
    with open(os.path.join(build, "compile_commands.json")) as listing:
        commands = json.load(listing)
    unfortified = [entry["file"] for entry in commands
                   if "-D_FORTIFY_SOURCE=" not in entry["command"]]
    check(commands and not unfortified, "every source is compiled with _FORTIFY_SOURCE",
          unfortified)


def check_lintian(deb):
    result = subprocess.run(["lintian", "--fail-on", "error", "--pedantic", "--display-info", deb],
                            capture_output=True, text=True)
    said = (result.stdout + result.stderr).strip()
    log("lintian says:\n" + said)
    check(result.returncode == 0, "lintian finds no errors")
    # Its guess about fortified functions is checked against the build's flags instead.
    unhardened = [line for line in said.splitlines()
                  if re.search(r": (hardening-\S+|binary-has-unneeded-section)", line)
                  and "hardening-no-fortify-functions" not in line]
    check(not unhardened, "lintian finds both programs hardened and stripped as Debian's",
          unhardened)


def check_apropos(root):
    """The pages' one-line descriptions hold the words people search for."""
    manuals = f"{root}/usr/share/man"
    run(["mandb", "--quiet", "--create", manuals])
    for word in ("backup", "reserve"):
        found = run(["apropos", "-M", manuals, word])
        names = {line.split()[0] for line in found.splitlines()}
        check({"zarvok", "zarvok-reserve"} <= names, f"apropos {word} finds both manual pages")


def check_reserve_version(root, version):
    command = f"{root}/usr/bin/zarvok-reserve"
    helped = subprocess.run([command, "--help"], capture_output=True, text=True)
    if "--version" not in helped.stdout + helped.stderr:
        log("note: this zarvok-reserve has no --version; its version is not checked")
        return
    said = run([command, "--version"]).split()
    check(version in said, f"zarvok-reserve --version says {version}")


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, work, version = sys.argv[1:]
    try:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        # Both builds take their date from the commit, as `make package` does.
        os.environ.pop("SOURCE_DATE_EPOCH", None)
        # Built in a clone, as a second checkout would build it: the same check then compares it
        # with a clone at another path.
        first_clone = os.path.join(work, "first-clone")
        clone_of_the_tree(source, first_clone)
        build = build_checked_package(first_clone)
        arch = run(["dpkg", "--print-architecture"]).strip()
        debs = glob.glob(os.path.join(build, "*.deb"))
        deb = os.path.join(build, f"zarvok_{version}_{arch}.deb")
        check(debs == [deb], f"one package, {os.path.basename(deb)} (found {debs})")
        check_contents(deb, source)
        check_control(deb, version)
        root = os.path.join(work, "root")
        run(["dpkg-deb", "--extract", deb, root])
        check_documents(root, source, version)
        check_desktop_entries(root, source, version)
        check_reserve_version(root, version)
        check_apropos(root)
        check_fortified(build)
        check_lintian(deb)
        check_reproducible(source, work, deb)
    except (Failure, OSError, subprocess.CalledProcessError) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
