"""A Wayland session for whole-program tests: weston with its headless back end.

Weston wants a private runtime directory (mode 0700) and CI runs as root without
XDG_RUNTIME_DIR, so each compositor gets a fresh one. Clients reach it through an absolute
socket path, so the program under test keeps a runtime directory of its own.

    with Weston() as weston:
        app = App(env=weston.client_env())
"""

import os
import shutil
import subprocess
import tempfile

from tressio_e2e import end_process, wait_until

SOCKET_NAME = "wayland-tressio"


class Weston:
    def __init__(self, timeout=20.0):
        if not shutil.which("weston"):
            raise AssertionError("weston is not installed (scripts/install-deps installs it)")
        self.runtime = tempfile.mkdtemp(prefix="tressio-weston-")
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, SOCKET_NAME)
        self.log_path = os.path.join(self.runtime, "weston.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        with open(self.log_path, "w") as log:
            # No idle timeout: the desktop shell would lock the screen during a long run.
            self.process = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--socket=" + SOCKET_NAME, "--idle-time=0",
                 "--width=1920", "--height=1080"],
                env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            wait_until(self._listening, timeout, what="weston's socket")
        except AssertionError:
            self.close()
            raise

    def _listening(self):
        if self.process.poll() is not None:
            raise AssertionError(f"weston ended with status {self.process.returncode}: {self.log()}")
        return os.path.exists(self.socket)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def client_env(self):
        """What a GTK program needs to run on this compositor and nowhere else."""
        return {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"}

    def close(self):
        end_process(self.process)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
