"""The Debian package: built with CPack from this build, installed, its desktop metadata
validated, and the installed program run.

CI runs as root on a machine of its own: there the package is installed with apt, as a
user would, and removed again afterwards. Elsewhere it is unpacked into a scratch root
(dpkg -x) and apt only checks that its Depends can be met.
"""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from tressio_e2e import ADMIN_PORT, App, PanelServer, end_bus_service, end_process, private_session_bus, reporting_page

BUILD_DIR = os.environ.get("TRESSIO_BUILD_DIR", "build-test")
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


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tressio-package-")
        try:
            cls.build_package()
            cls.install()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def build_package(cls):
        config = os.path.join(BUILD_DIR, "CPackConfig.cmake")
        if not os.path.exists(config):
            raise AssertionError(f"no {config}: configure the build first")
        out = os.path.join(cls.scratch, "out")
        run("cpack", "--config", config, "-G", "DEB", "-B", out)
        debs = glob.glob(os.path.join(out, f"{PACKAGE}_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"expected one package in {out}, found {debs}")
        cls.deb = debs[0]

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
