"""The Debian package: built with CPack from this build, installed, its desktop metadata
validated, and the installed program run.

CI runs as root on a machine of its own: there the package is installed with apt, as a
user would, and removed again afterwards. Elsewhere it is unpacked into a scratch root
(dpkg -x) and apt only checks that its Depends can be met.

The maker's apt repository: `make repo` publishes two versions of the package, signed by a key
made for the test, over loopback, and apt upgrades from one to the other in a private root
(its own status file, dpkg --root); the machine's own packages are never touched.
"""

import functools
import glob
import hashlib
import http.server
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
import urllib.request

from tressio_e2e import (ADMIN_PORT, ADMIN_URL, App, PanelServer, end_bus_service, end_process, private_session_bus,
                         reporting_page)

BUILD_DIR = os.environ.get("TRESSIO_BUILD_DIR", "build-test")
SOURCE_DIR = os.environ.get("TRESSIO_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SEED = os.path.join(SOURCE_DIR, "tests", "support", "seed_storage.py")
PACKAGE = "tressio-desktop"
APP_ID = "ru.tressio.desktop"
SYSTEM_INSTALL = os.geteuid() == 0 and os.environ.get("CI") == "true"

# Libraries the binary and its web extension link, by the packages that ship them.
LINKED_PACKAGES = ["libgtk-3-0", "libwebkit2gtk-4.1-0", "libayatana-appindicator3-1", "libbrotli1",
                   "libx11-6"]


def run(*command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def desktop_groups(path):
    """A desktop entry file's groups, each a dict of its keys."""
    groups = {}
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            if line.startswith("["):
                fields = groups.setdefault(line.strip("[]\n"), {})
            elif "=" in line:
                fields.update([line.rstrip("\n").split("=", 1)])
    return groups


def desktop_fields(path):
    return desktop_groups(path)["Desktop Entry"]


# What a package made for the maker's repository adds, and the apt source it names.
APT_SOURCE = "etc/apt/sources.list.d/tressio-desktop.sources"
KEYRING = "usr/share/keyrings/tressio-desktop-archive-keyring.gpg"

# The panel's page in the upgrade test: its address, what it keeps in local storage, its width
# (the zoom makes it narrower) and the day snapshot; then each change of its width.
DESK_PAGE = reporting_page("""
const note = localStorage.getItem('note');
localStorage.setItem('note', 'kept');
attempt('load_snapshot').then(snapshot => report({path: location.pathname, note, width: innerWidth, snapshot}));
addEventListener('resize', () => report({resized: innerWidth}));
""")
DAY_SNAPSHOT = '{"day": "2026-12-15", "visits": [{"time": "10:00", "client": "Анна"}]}'


def make_package(out, **cpack_variables):
    """This build packaged by CPack into `out`; each keyword sets a CPack variable for this package only."""
    config = os.path.join(BUILD_DIR, "CPackConfig.cmake")
    if not os.path.exists(config):
        raise AssertionError(f"no {config}: configure the build first")
    options = [option for name, value in cpack_variables.items() for option in ("-D", f"CPACK_{name}={value}")]
    run("cpack", "--config", config, "-G", "DEB", "-B", out, *options)
    debs = glob.glob(os.path.join(out, f"{PACKAGE}_*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one package in {out}, found {debs}")
    return debs[0]


def next_version(version):
    """0.1.0 -> 0.1.1"""
    head, _, last = version.rpartition(".")
    return f"{head}.{int(last) + 1}"


def packaged_file(deb, path):
    """The contents of one file in a package, or None when the package has no such file."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as files:
        try:
            return files.extractfile("./" + path).read()
        except KeyError:
            return None


class SigningKey:
    """A throw-away OpenPGP key in a GnuPG home of its own."""

    def __init__(self, home, name):
        self.home = home
        os.makedirs(home, mode=0o700)
        self.gpg("--passphrase", "", "--quick-gen-key", f"{name} <{name}@example.invalid>", "ed25519", "sign", "never")
        listing = self.gpg("--with-colons", "--list-secret-keys")
        self.fingerprint = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))
        self.public = os.path.join(home, "public.gpg")
        with open(self.public, "wb") as out:
            out.write(subprocess.run(["gpg", "--homedir", home, "--export", self.fingerprint], check=True,
                                     capture_output=True).stdout)

    def gpg(self, *args):
        return run("gpg", "--homedir", self.home, "--batch", *args)

    def close(self):
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "gpg-agent"], capture_output=True)


_published_at = {}


def publish(repo, deb, key):
    """`make repo` with the package and the caller's key, as the maker publishes a version."""
    run("make", "-s", "-C", SOURCE_DIR, "repo", f"REPO_DIR={repo}", f"REPO_DEBS={deb}",
        f"REPO_KEY={key.fingerprint}", f"REPO_GNUPGHOME={key.home}")
    # The test's file server answers "not modified" to an index no newer, to the second, than
    # apt's copy, and two publishes can fall in one second: each is dated after the one before.
    stamp = max(time.time(), _published_at.get(repo, 0) + 1)
    _published_at[repo] = stamp
    for folder, _, files in os.walk(repo):
        for name in files:
            os.utime(os.path.join(folder, name), (stamp, stamp))


class StaticServer:
    """A directory over loopback HTTP, as the maker's web server serves the repository."""

    def __init__(self, directory):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(Quiet, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class PrivateAptRoot:
    """apt and dpkg working in a directory of their own: their own sources, lists, cache and
    status file, and dpkg --root for the files. The status file says that the libraries the
    package depends on are installed, at the machine's versions, so apt installs only the
    package itself.

    apt reads a source's Signed-By as a path of the machine, not of Dir: each apt run sees this
    root's /usr/share/keyrings in that place, in a mount namespace of its own."""

    def __init__(self, root, depends_of):
        self.root = root
        for directory in ("etc/apt/sources.list.d", "etc/apt/apt.conf.d", "etc/apt/preferences.d",
                          "var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/apt/lists/partial",
                          "var/cache/apt/archives/partial", "var/log/apt", "usr/share/keyrings"):
            os.makedirs(self.path(directory), exist_ok=True)
        with open(self.path("var/lib/dpkg/status"), "w", encoding="utf-8") as status:
            status.write(machine_status(depends_of))
        self.config = self.path("apt.conf")
        with open(self.config, "w", encoding="utf-8") as config:
            config.write(f"""Dir "{root}/";
Dir::State::status "{root}/var/lib/dpkg/status";
DPkg::Options {{ "--root={root}"; "--admindir={root}/var/lib/dpkg"; "--log={root}/var/log/dpkg.log"; }};
APT::Sandbox::User "root";
APT::Install-Recommends "false";
Acquire::Languages "none";
""")

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        with open(self.path(relative), "wb") as out:
            out.write(data)

    def apt(self, *args):
        """One apt-get run in this root: (exit status, what it printed)."""
        bind = 'mount --bind "$0/usr/share/keyrings" /usr/share/keyrings && exec "$@"'
        env = dict(os.environ, APT_CONFIG=self.config, DEBIAN_FRONTEND="noninteractive")
        result = subprocess.run(["unshare", "--mount", "--", "sh", "-c", bind, self.root, "apt-get", "-q", *args],
                                capture_output=True, text=True, env=env, timeout=120)
        return result.returncode, result.stdout + result.stderr

    def dpkg_query(self, field):
        return run("dpkg-query", "--admindir", self.path("var/lib/dpkg"), "-W", "-f", f"${{{field}}}", PACKAGE)


def machine_status(deb):
    """dpkg status entries for the packages `deb` depends on, as the machine has them installed,
    without their own dependencies."""
    entries = []
    for alternatives in filter(str.strip, run("dpkg-deb", "-f", deb, "Depends").split(",")):
        for name in (alternative.split()[0] for alternative in alternatives.split("|")):
            query = subprocess.run(["dpkg-query", "-W", "-f", "${Version}\t${Architecture}\t${Multi-Arch}", name],
                                   capture_output=True, text=True)
            if query.returncode == 0 and query.stdout:
                version, architecture, multi_arch = query.stdout.split("\t")
                entries.append(f"Package: {name}\nStatus: install ok installed\nVersion: {version}\n"
                               f"Architecture: {architecture}\n" + (f"Multi-Arch: {multi_arch}\n" if multi_arch else "")
                               + "Maintainer: machine\nDescription: as installed on the machine\n")
                break
        else:
            raise AssertionError(f"the machine has none of {alternatives.strip()}")
    return "\n".join(entries)


def file_tree(top):
    """Every file under `top` by its relative path, with the SHA-256 of its contents."""
    tree = {}
    for directory, _, files in os.walk(top):
        for name in files:
            path = os.path.join(directory, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as data:
                    tree[os.path.relpath(path, top)] = hashlib.sha256(data.read()).hexdigest()
    return tree


def next_report_with(panel, key):
    while True:
        report = panel.next_report()
        if key in report:
            return report


def press(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tressio-package-")
        try:
            cls.build_package()
            cls.install()
            cls.make_repository_packages()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def build_package(cls):
        cls.deb = make_package(os.path.join(cls.scratch, "out"))

    @classmethod
    def make_repository_packages(cls):
        """Versions N and N+1 of this build, each made for the maker's repository on loopback and
        signed by the maker's key: the same files, only the package's version differs. Their
        Depends are the default package's (dpkg-shlibdeps takes minutes on a busy machine)."""
        cls.repo = os.path.join(cls.scratch, "repo")
        os.makedirs(cls.repo)
        cls.repo_server = StaticServer(cls.repo)
        cls.maker_key = SigningKey(os.path.join(cls.scratch, "maker-key"), "maker")
        cls.other_key = SigningKey(os.path.join(cls.scratch, "other-key"), "other")
        address = cls.repo_server.url + "/"
        cls.versions = [run("dpkg-deb", "-f", cls.deb, "Version").strip()]
        cls.versions.append(next_version(cls.versions[0]))
        depends = run("dpkg-deb", "-f", cls.deb, "Depends").strip()
        cls.repo_debs = [make_package(os.path.join(cls.scratch, f"repo-{version}"), PACKAGE_VERSION=version,
                                      DEBIAN_PACKAGE_SHLIBDEPS="OFF", DEBIAN_PACKAGE_DEPENDS=depends,
                                      TRESSIO_APT_REPOSITORY=address, TRESSIO_APT_KEY=cls.maker_key.public)
                         for version in cls.versions]
        cls.apt_source = (f"Types: deb\nURIs: {address}\nSuites: stable\nComponents: main\n"
                          f"Signed-By: /{KEYRING}\n").encode()

    @classmethod
    def install(cls):
        # Depends must be installable from the system's package sources.
        cls.apt_check = run("apt-get", "install", "--simulate", "--no-install-recommends", cls.deb)
        cls.installed = False
        if SYSTEM_INSTALL:
            env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
            subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", cls.deb], env=env,
                           check=True, capture_output=True)
            cls.installed = True
            cls.root = "/"
        else:
            cls.root = os.path.join(cls.scratch, "root")
            run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "installed", False):
            subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True)
        for name in ("repo_server", "maker_key", "other_key"):
            if hasattr(cls, name):
                getattr(cls, name).close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def test_depends_are_computed_from_the_linked_libraries(self):
        depends = [entry.strip().split(" ")[0] for entry in run("dpkg-deb", "-f", self.deb, "Depends").split(",")]
        for package in LINKED_PACKAGES:
            self.assertIn(package, depends)
        self.assertIn(f"Inst {PACKAGE} ", self.apt_check)

    def test_installed_desktop_metadata_validates(self):
        desktop = self.path("share/applications", APP_ID + ".desktop")
        metainfo = self.path("share/metainfo", APP_ID + ".metainfo.xml")
        run("desktop-file-validate", desktop)
        run("appstreamcli", "validate", "--no-net", metainfo)
        groups = desktop_groups(desktop)
        fields = groups["Desktop Entry"]
        self.assertEqual(fields["Icon"], APP_ID)
        self.assertEqual(fields["Exec"], "tressio-desktop")
        self.assertEqual(fields["StartupWMClass"], APP_ID)
        # Launchers start it and ask for its actions over D-Bus, by the service file's name.
        self.assertEqual(fields["DBusActivatable"], "true")
        actions = {"new-appointment": "Новая запись", "clients": "Клиенты", "calendar": "Календарь",
                   "cash": "Касса", "today": "Сегодня"}
        self.assertEqual(fields["Actions"], ";".join(actions) + ";")
        for action, name in actions.items():
            self.assertEqual(groups[f"Desktop Action {action}"],
                             {"Name": name, "Exec": f"gapplication action {APP_ID} {action}"})
        with open(self.path("share/dbus-1/services", APP_ID + ".service"), encoding="utf-8") as service:
            self.assertEqual(service.read(), f"[D-BUS Service]\nName={APP_ID}\nExec=/usr/bin/{PACKAGE}\n")
        for size in ("32x32", "128x128", "256x256"):
            self.assertTrue(os.path.isfile(self.path("share/icons/hicolor", size, "apps", APP_ID + ".png")), size)
        if not SYSTEM_INSTALL:
            # The whole tree as a software centre would read it: desktop file, metainfo, icons.
            run("appstreamcli", "validate-tree", "--no-net", self.root)

    def test_an_install_under_another_prefix_activates_its_own_binary(self):
        # `cmake --install --prefix`: the session bus must start the binary installed there.
        stage = os.path.join(self.scratch, "stage")
        run("cmake", "--install", BUILD_DIR, "--prefix", "/opt/tressio", env=dict(os.environ, DESTDIR=stage))
        prefix = os.path.join(stage, "opt/tressio")
        with open(os.path.join(prefix, "share/dbus-1/services", APP_ID + ".service"), encoding="utf-8") as service:
            self.assertEqual(service.read(), f"[D-BUS Service]\nName={APP_ID}\nExec=/opt/tressio/bin/{PACKAGE}\n")
        self.assertTrue(os.path.isfile(os.path.join(prefix, "bin", PACKAGE)))

    def test_the_program_starts_with_the_users_session(self):
        entry = os.path.join(self.root, "etc/xdg/autostart", APP_ID + ".desktop")
        run("desktop-file-validate", entry)
        fields = desktop_fields(entry)
        # Started from PATH, on every desktop, unless the user turned it off.
        self.assertEqual((fields["Type"], fields["Exec"], fields["TryExec"]),
                         ("Application", PACKAGE, PACKAGE))
        self.assertTrue(os.path.isfile(self.path("bin", fields["Exec"])))
        for off in ("Hidden", "OnlyShowIn", "NotShowIn", "NoDisplay"):
            self.assertNotIn(off, fields)
        self.assertEqual(fields["X-GNOME-Autostart-enabled"], "true")
        # A file in /etc: an upgrade keeps a change the administrator made to it.
        conffiles = run("dpkg-deb", "-I", self.deb, "conffiles").split()
        self.assertEqual(conffiles, [f"/etc/xdg/autostart/{APP_ID}.desktop"])

    def test_installed_program_finds_its_web_extension_and_shows_the_panel(self):
        self.assertTrue(os.path.isfile(self.path("lib", PACKAGE, "web-extensions", "tressio-web-extension.so")))
        self.assertTrue(os.access(self.path("lib", PACKAGE, "tressio-image-decoder"), os.X_OK))
        panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(panel.close)
        # The script bridge exists only when the web extension was loaded; an image decodes only
        # when the program found its decoder.
        panel.page("/", reporting_page("""
            const svg = Array.from(new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>'));
            Promise.all([attempt('load_snapshot'), attempt('image.from_bytes', {bytes: svg})])
              .then(([result, image]) => report({loaded: true, result, decoded: image.ok || image.error}));"""))
        app = App(binary=self.path("bin", PACKAGE))
        self.addCleanup(app.close)
        app.start()
        window = app.wait_ready()
        self.assertEqual(panel.next_report(), {"loaded": True, "result": {"ok": True, "value": None}, "decoded": True})
        # Both halves of WM_CLASS name the desktop file, so a dock shows its icon for the window.
        wm_class = run("xprop", "-id", window, "WM_CLASS").split("=", 1)[1].strip()
        self.assertEqual(wm_class, f'"{APP_ID}", "{APP_ID}"')
        self.assertEqual(app.log_lines(), ["запуск", "окно и трей созданы"])


    def test_only_a_package_made_for_the_makers_repository_installs_an_apt_source(self):
        autostart = [f"/etc/xdg/autostart/{APP_ID}.desktop"]
        with open(self.maker_key.public, "rb") as key:
            keyring = key.read()
        cases = [("default build", self.deb, None, None, autostart),
                 ("for the repository", self.repo_debs[0], self.apt_source, keyring, autostart + [f"/{APT_SOURCE}"])]
        for case, deb, source, key, conffiles in cases:
            with self.subTest(case):
                self.assertEqual(packaged_file(deb, APT_SOURCE), source)
                self.assertEqual(packaged_file(deb, KEYRING), key)
                self.assertEqual("./etc/apt/" in run("dpkg-deb", "-c", deb), source is not None)
                # The administrator's change to the source (a mirror, Enabled: no) survives an upgrade.
                self.assertEqual(run("dpkg-deb", "-I", deb, "conffiles").split(), conffiles)

    def test_a_repository_or_package_is_refused_without_its_key_or_over_a_published_version(self):
        armoured = os.path.join(self.scratch, "armoured.asc")
        with open(armoured, "w", encoding="utf-8") as out:
            out.write(self.maker_key.gpg("--armor", "--export", self.maker_key.fingerprint))
        make = ["make", "-s", "-C", SOURCE_DIR, "repo", f"REPO_DIR={self.scratch}/refused", f"REPO_DEBS={self.deb}"]
        # Clients that fetched a version check its checksum: another file under its name breaks them.
        published = os.path.join(self.scratch, "published")
        publish(published, self.repo_debs[0], self.maker_key)
        republish = ["make", "-s", "-C", SOURCE_DIR, "repo", f"REPO_DIR={published}", f"REPO_DEBS={self.deb}",
                     f"REPO_KEY={self.maker_key.fingerprint}", f"REPO_GNUPGHOME={self.maker_key.home}"]
        cpack = ["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G", "DEB",
                 "-B", os.path.join(self.scratch, "refused"), "-D", "CPACK_TRESSIO_APT_REPOSITORY=https://apt.example.invalid/"]
        cases = [
            (make, "make repo: give the signing key: make repo REPO_KEY=<key id>"),
            (make + ["REPO_KEY=nobody@example.invalid", f"REPO_GNUPGHOME={self.maker_key.home}"],
             'no secret key "nobody@example.invalid"'),
            (republish, "tressio-desktop_" + self.versions[0] + "_amd64.deb is already published with other contents"),
            (cpack, "needs the public key that signs it"),
            (cpack + ["-D", f"CPACK_TRESSIO_APT_KEY={armoured}"], "is not a public key in binary form"),
            (cpack + ["-D", "CPACK_TRESSIO_APT_REPOSITORY=apt.example.invalid", "-D",
                      f"CPACK_TRESSIO_APT_KEY={self.maker_key.public}"], "is not an address like"),
        ]
        for command, error in cases:
            with self.subTest(error):
                result = subprocess.run(command, capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(error, " ".join((result.stdout + result.stderr).split()))
        self.assertFalse(os.path.exists(os.path.join(self.scratch, "refused", "dists")))
        with open(glob.glob(os.path.join(published, "pool/main/t/tressio-desktop/*.deb"))[0], "rb") as kept, \
                open(self.repo_debs[0], "rb") as first:
            self.assertEqual(kept.read(), first.read())

    @unittest.skipUnless(os.geteuid() == 0, "apt and dpkg in a private root need root")
    def test_an_upgrade_from_the_makers_repository_keeps_the_users_data(self):
        old, new = self.versions
        publish(self.repo, self.repo_debs[0], self.maker_key)
        root = PrivateAptRoot(os.path.join(self.scratch, "apt-root"), self.deb)
        # The salon's IT adds the repository by hand, with the key published beside it, and
        # installs the program from there; the package then owns the same source.
        with urllib.request.urlopen(self.repo_server.url + "/tressio-desktop-archive-keyring.gpg") as published:
            root.write(KEYRING, published.read())
        root.write(APT_SOURCE, self.apt_source)
        for step in (["update"], ["install", "-y", PACKAGE]):
            status, output = root.apt(*step)
            self.assertEqual(status, 0, output)
        self.assertEqual(root.dpkg_query("Version"), old)
        self.assertIn(f"/{APT_SOURCE}", root.dpkg_query("Conffiles"))

        # A day with version N: the override of the panel's address, a login cookie, the
        # panel's local storage, a zoom, the day snapshot, autostart turned off.
        panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(panel.close)
        panel.page("/desk", DESK_PAGE, headers={"Set-Cookie": "login=salon-42; Max-Age=2592000; Path=/; HttpOnly"})
        app = App(binary=root.path("usr/bin/tressio-desktop"))
        self.addCleanup(app.close)
        subprocess.run([sys.executable, SEED, "velmo-admin-url", ADMIN_URL + "/desk"], env=app.env, check=True,
                       capture_output=True, timeout=60)
        app.seed_snapshot(DAY_SNAPSHOT)
        autostart = os.path.join(app.home, ".config/autostart", APP_ID + ".desktop")
        os.makedirs(os.path.dirname(autostart))
        with open(autostart, "w", encoding="utf-8") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Трессио\nExec=tressio-desktop\nHidden=true\n")
        app.start()
        window = app.wait_ready()
        first = next_report_with(panel, "path")
        self.assertEqual((first["path"], first["note"]), ("/desk", None))
        press(window, "ctrl+plus")
        zoomed = next_report_with(panel, "resized")["resized"]
        self.assertLess(zoomed, first["width"])
        app.stop()
        home = file_tree(app.home)

        # The maker publishes N+1; apt upgrades to it from the package's own source.
        publish(self.repo, self.repo_debs[1], self.maker_key)
        for step in (["update"], ["upgrade", "-y"]):
            status, output = root.apt(*step)
            self.assertEqual(status, 0, output)
        self.assertEqual(root.dpkg_query("Version"), new)
        with open(root.path(APT_SOURCE), "rb") as source:
            self.assertEqual(source.read(), self.apt_source)
        self.assertEqual(file_tree(app.home), home)

        # Version N+1 starts on what N left.
        panel.request_headers.clear()
        app.start()
        self.assertEqual(next_report_with(panel, "path"), {"path": "/desk", "note": "kept", "width": zoomed,
                                                          "snapshot": {"ok": True, "value": DAY_SNAPSHOT}})
        self.assertIn("login=salon-42", dict(panel.request_headers)["/desk"].get("cookie", ""))

        # An index signed by another key is refused: apt keeps the one it verified before.
        publish(self.repo, self.repo_debs[1], self.other_key)
        _, output = root.apt("update")
        self.assertIn(f"NO_PUBKEY {self.other_key.fingerprint[-16:]}", output)
        kept = glob.glob(root.path("var/lib/apt/lists/*_InRelease"))
        self.assertEqual(len(kept), 1, kept)
        run("gpgv", "--keyring", self.maker_key.public, kept[0])

    @unittest.skipUnless(SYSTEM_INSTALL, "the session bus starts only an installed program")
    def test_the_session_bus_starts_the_installed_program_for_an_action(self):
        panel = PanelServer(port=ADMIN_PORT)
        self.addCleanup(panel.close)
        panel.page("/calendar", reporting_page("report({opened: location.pathname});"))
        app = App(binary=self.path("bin", PACKAGE))
        self.addCleanup(app.close)
        # The bus reads the installed service file and starts the program with the bus's environment.
        bus, address = private_session_bus(app.env)
        self.addCleanup(end_process, bus)
        self.addCleanup(end_bus_service, APP_ID, address)
        env = dict(app.env, DBUS_SESSION_BUS_ADDRESS=address)
        result = subprocess.run(["gapplication", "action", APP_ID, "calendar"], capture_output=True, text=True,
                                env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        app.window()
        self.assertEqual(panel.next_report(), {"opened": "/calendar"})
        self.assertEqual(app.log_lines(), ["запуск", "окно и трей созданы"])


if __name__ == "__main__":
    unittest.main()
