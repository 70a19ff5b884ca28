#!/usr/bin/python3
"""The web program in a real browser: a demo site (Nuntio, Tessera on a simulated
sub-station line, Portivo) and headless Chromium driven by Selenium.

    browser_test.py --bin BUILD/bin [--screenshots DIR] [--engine sqlite|pg]

Chromium is found on PATH or at $PORVALI_CHROMIUM, its driver on PATH or at
$PORVALI_CHROMEDRIVER. With --screenshots every page is pictured at 1280x800 and
at a phone's 390x844. With --engine pg the site's database is a scratch one on the
PostgreSQL server of PGHOST/PGPORT (role from PGUSER/PGPASSWORD), dropped afterwards;
without PORVALI_TEST_PG set that run is skipped (exit status 77).
"""
import argparse
import csv
import io
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
from datetime import date

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

ARGS = None
ADMIN = ("admin", "kaarna")
CLERK = ("tiski", "tiski123")
LOGIN_LIMIT = 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Site:
    """A demo home with its programs running; stopped by close()."""

    def __init__(self, bin_dir):
        self.bin = bin_dir
        self.dir = tempfile.TemporaryDirectory(prefix="portivo-browser-")
        self.home = self.dir.name
        self.procs = []
        self.logs = []
        self.sim_lines = []  # (monotonic time, line) of the simulator's output
        self.bus_port, self.web_port = free_port(), free_port()
        self.pg_database = "porvali_browser_%d" % os.getpid() if ARGS.engine == "pg" else None
        # The programs' window captions are local sockets in the temporary folder:
        # one of the site's own, so that another site running at the same time
        # (the other engine's run, another checkout's) takes none of its names.
        self.env = dict(os.environ, TMPDIR=self.home)

    def run(self, *args, stdin=None):
        return subprocess.run([os.path.join(self.bin, args[0]), "--home", self.home, *args[1:]], input=stdin,
                              capture_output=True, text=True, timeout=120, check=True, env=self.env)

    def start(self, name, *args, log=None, stdin=None):
        out = open(os.path.join(self.home, log or name + ".log"), "w")
        self.logs.append(out)
        p = subprocess.Popen([os.path.join(self.bin, name), *args], stdout=out, stderr=subprocess.STDOUT,
                             stdin=stdin or subprocess.DEVNULL, text=True, env=self.env)
        self.procs.append(p)
        return p

    def log(self, name):
        with open(os.path.join(self.home, name + ".log"), errors="replace") as f:
            return f.read()

    def open(self):
        self.sim = subprocess.Popen([os.path.join(self.bin, "substation-sim"), "--pty", "--stay"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.procs.append(self.sim)
        threading.Thread(target=self._read_sim, daemon=True).start()
        wait_until(lambda: any(l.startswith("PTY ") for _, l in self.sim_lines), 10, "the simulator's pseudo-terminal")
        pty = next(l for _, l in self.sim_lines if l.startswith("PTY "))[4:].strip()
        lines = ["[Defaults]", "Tessera=01", "CompanyNumbers=1234", "[Tessera01]", "RS485=YES", "CommPort=" + pty,
                 "[MessageSrv]", "Use=YES", "ServerAddress=127.0.0.1", "ServerPort=%d" % self.bus_port,
                 "Port=%d" % self.bus_port, "[Web]", "Port=%d" % self.web_port, "LoginAttempts=%d" % LOGIN_LIMIT]
        if self.pg_database:
            lines += ["[DataBase]", "Engine=TCPIP", "ServerAddress=" + os.environ.get("PGHOST", "127.0.0.1"),
                      "Port=" + os.environ.get("PGPORT", "5432"), "Alias=" + self.pg_database]
        self.ini_lines = lines
        self.write_ini()
        self.run("porvali-db", "init")
        self.run("porvali-db", "demo")
        self.run("porvali-db", "user", "add", ADMIN[0], "--admin", stdin=ADMIN[1] + "\n")
        self.run("porvali-db", "user", "add", CLERK[0], stdin=CLERK[1] + "\n")
        self.start("Nuntio", "--headless", "--home", self.home)
        wait_until(lambda: self._listening(self.bus_port), 10, "Nuntio")
        self.start("Tessera", "--headless", "--home", self.home)
        self.portivo = self.start("Portivo", "--headless", "--home", self.home)
        wait_until(lambda: self._listening(self.web_port), 10, "Portivo")
        wait_until(lambda: "Rcv: Moi" in self.log("Portivo") or "Moi" in self.log("Portivo"), 10,
                   "Portivo on the bus")
        self.url = "http://127.0.0.1:%d" % self.web_port

    def write_ini(self, extra=()):
        """The settings file; `extra` holds (section, "Key=value") lines put into their sections."""
        lines = list(self.ini_lines)
        for section, line in extra:
            lines.insert(lines.index("[%s]" % section) + 1, line)
        with open(os.path.join(self.home, "Porvali.ini"), "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def restart_portivo(self, extra_settings=()):
        """Portivo again with these settings added (it reads them at start)."""
        self.portivo.terminate()
        self.portivo.wait(10)
        self.write_ini(extra_settings)
        self.portivo = self.start("Portivo", "--headless", "--home", self.home, log="Portivo-again")
        wait_until(lambda: self._listening(self.web_port), 10, "Portivo again")

    def sql(self, statement):
        """One statement on the site's database, as a translator's tool would run it."""
        if self.pg_database:
            subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", "-d", self.pg_database, "-c", statement], check=True)
        else:
            with sqlite3.connect(os.path.join(self.home, "data", "PORVALI.sqlite")) as db:
                db.execute(statement)

    def _listening(self, port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            return False

    def _read_sim(self):
        for line in self.sim.stdout:
            self.sim_lines.append((time.monotonic(), line.rstrip("\n")))

    def swipe(self, node, digits):
        """Reads a card at a sub-station; returns when its answer is printed, with the time it was."""
        count = len(self.sim_lines)
        self.sim.stdin.write("card %s %s\n" % (node, digits))
        self.sim.stdin.flush()
        wait_until(lambda: any(l.startswith("ANSWER") for _, l in self.sim_lines[count:]), 10, "the door's answer")
        return next(t for t, l in self.sim_lines[count:] if l.startswith("ANSWER"))

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        for f in self.logs:
            f.close()
        if self.sim.stdin:
            self.sim.stdin.close()
        self.sim.stdout.close()
        self.dir.cleanup()
        if self.pg_database:
            subprocess.run(["dropdb", "--if-exists", self.pg_database], check=False)


def chromium(download_dir):
    binary = os.environ.get("PORVALI_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("PORVALI_CHROMEDRIVER") or shutil.which("chromedriver")
    if not binary or not driver:
        raise RuntimeError("chromium and chromedriver are needed (scripts/install-deps.sh)")
    o = webdriver.ChromeOptions()
    o.binary_location = binary
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
              "--user-data-dir=" + tempfile.mkdtemp(prefix="portivo-chromium-"), "--lang=fi"):
        o.add_argument(a)
    if os.geteuid() == 0:  # Chromium refuses to run as root inside its sandbox
        o.add_argument("--no-sandbox")
    o.add_experimental_option("prefs", {"intl.accept_languages": "fi-FI,fi",
                                        "download.default_directory": download_dir,
                                        "download.prompt_for_download": False})
    # The date fields follow the browser's own language, as at a Finnish desk.
    env = dict(os.environ, LANG="fi_FI.UTF-8", LANGUAGE="fi")
    d = webdriver.Chrome(service=Service(driver, env=env), options=o)
    d.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": download_dir})
    return d


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(ARGS.bin)
        try:
            cls.site.open()
            cls.downloads = tempfile.mkdtemp(prefix="portivo-downloads-")
            cls.driver = chromium(cls.downloads)
        except Exception:
            cls.site.close()
            raise
        cls.driver.set_window_size(1280, 800)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.downloads, ignore_errors=True)
        cls.site.close()

    def setUp(self):
        self.driver.delete_all_cookies()
        self.driver.set_window_size(1280, 800)

    # ---- helpers ----
    def wait(self, timeout=10):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.02)

    def login(self, user, password, expect_ok=True):
        d = self.driver
        d.get(self.site.url + "/login")
        d.find_element(By.ID, "user").clear()
        d.find_element(By.ID, "user").send_keys(user)
        d.find_element(By.ID, "password").send_keys(password)
        d.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        if expect_ok:
            self.wait().until(EC.url_contains("/live"))
            self.wait().until(EC.text_to_be_present_in_element((By.ID, "status"), "Yhteys auki"))

    def fetch_status(self, path):
        """The status of a request the page itself makes, with its session."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0], {credentials: 'same-origin'}).then(r => done(r.status), () => done(-1));", path)

    def shoot(self, name):
        """Pictures the page with a viewport of exactly 1280x800 and of a phone's 390x844."""
        if not ARGS.screenshots:
            return
        os.makedirs(ARGS.screenshots, exist_ok=True)
        for width, height, mobile in ((1280, 800, False), (390, 844, True)):
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
            time.sleep(0.3)  # the page re-flows to the new width
            self.driver.save_screenshot(os.path.join(ARGS.screenshots, "%s-%dx%d.png" % (name, width, height)))
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    # ---- the tests, in the order a person meets the pages ----
    def test_1_login_and_a_card_read_appears_live(self):
        self.shoot_login()
        self.login(*ADMIN)
        answered = self.site.swipe("A", "0001")
        row = (By.CSS_SELECTOR, "tr.event[data-card='1234/0001']")
        # The bound: on the page within 1 s of the door's answer.
        self.wait(1.0).until(EC.presence_of_element_located(row))
        seen = time.monotonic()
        self.assertLessEqual(seen - answered, 1.0)
        text = self.driver.find_element(*row).text
        self.assertIn("Hyväksytty", text)
        self.assertIn("Virtanen Aino", text)
        # A refusal, with the decision's text.
        self.site.swipe("A", "0092")
        self.wait(1.0).until(EC.presence_of_element_located((By.CSS_SELECTOR, "tr.event[data-card='1234/0092']")))
        self.assertIn("Hylätty", self.driver.find_element(By.CSS_SELECTOR, "tr.event[data-card='1234/0092']").text)
        self.site.swipe("B", "0002")
        self.wait(1.0).until(EC.presence_of_element_located((By.CSS_SELECTOR, "tr.event[data-card='1234/0002']")))
        self.check_phone_layout()
        self.shoot("live")

    def check_phone_layout(self):
        """At a phone's width every event shows its place without sideways scrolling, and stays a table."""
        d = self.driver
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        try:
            time.sleep(0.3)  # the page re-flows to the new width
            overflow = d.execute_script(
                "const w = document.documentElement.clientWidth;"
                "const wide = [...document.querySelectorAll('.node')].filter(n => n.scrollWidth > n.clientWidth);"
                "return {page: document.documentElement.scrollWidth - w, nodes: wide.length};")
            self.assertEqual(overflow, {"page": 0, "nodes": 0})
            width = d.execute_script("return document.documentElement.clientWidth")
            for row in d.find_elements(By.CSS_SELECTOR, "tr.event"):
                place = row.find_element(By.CSS_SELECTOR, "td.place")
                self.assertTrue(place.is_displayed())
                self.assertIn(place.text, ("Kuntosali", "Uimahalli"))
                self.assertLessEqual(place.rect["x"] + place.rect["width"], width)
                # Set as a card, a row is still read as a table's row and cells.
                self.assertEqual(row.aria_role, "row")
                self.assertEqual(place.aria_role, "cell")
            self.assertEqual(d.find_element(By.CSS_SELECTOR, "table.events th").aria_role, "columnheader")
        finally:
            d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def page_overflow_on_a_phone(self):
        """How far the page reaches past a phone's 390 px (0: nothing but a wide table's own box scrolls sideways)."""
        d = self.driver
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        try:
            time.sleep(0.3)  # the page re-flows to the new width
            return d.execute_script("return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        finally:
            d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def shoot_login(self):
        self.driver.get(self.site.url + "/login")
        self.wait().until(EC.presence_of_element_located((By.ID, "login-form")))
        self.shoot("login")

    def test_2_card_look_up(self):
        self.login(*ADMIN)
        d = self.driver
        d.get(self.site.url + "/lookup")
        d.find_element(By.ID, "card").send_keys("0001")
        d.find_element(By.CSS_SELECTOR, "#lookup-form button").click()
        self.wait().until(EC.text_to_be_present_in_element((By.ID, "result"), "Kortti 1234/0001"))
        result = d.find_element(By.ID, "result").text
        self.assertIn("Virtanen Aino", result)
        self.assertIn("Kausikortti", result)
        self.shoot("lookup")
        # The holder by customer number, and by the start of a name typed in lower case.
        d.find_element(By.ID, "card").clear()
        d.find_element(By.ID, "customer").send_keys("1001")
        d.find_element(By.CSS_SELECTOR, "#lookup-form button").click()
        self.wait().until(EC.text_to_be_present_in_element((By.ID, "result"), "Virtanen Aino (1001)"))
        d.find_element(By.ID, "customer").clear()
        d.find_element(By.ID, "name").send_keys("virt")
        d.find_element(By.CSS_SELECTOR, "#lookup-form button").click()
        self.wait().until(EC.text_to_be_present_in_element((By.ID, "result"), "Virtanen Aino (1001)"))

    def test_3_report_download_equals_the_command_line(self):
        self.login(*ADMIN)
        d = self.driver
        today = date.today().isoformat()
        d.get(self.site.url + "/reports")
        Select(d.find_element(By.ID, "kind")).select_by_value("visits:days")
        d.find_element(By.CSS_SELECTOR, "#report-form button").click()
        self.wait().until(EC.presence_of_element_located((By.CSS_SELECTOR, "#report table")))
        self.shoot("reports")
        for f in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, f))
        d.find_element(By.LINK_TEXT, "Lataa CSV").click()
        wait_until(lambda: any(f.endswith(".csv") for f in os.listdir(self.downloads)), 10, "the download")
        name = next(f for f in os.listdir(self.downloads) if f.endswith(".csv"))
        with open(os.path.join(self.downloads, name), encoding="utf-8-sig") as f:
            downloaded = list(csv.reader(f, delimiter=";"))
        out = os.path.join(self.site.home, "cli.csv")
        self.site.run("porvali-admin", "report", "visits", "--mode", "day", "--from", today, "--to", today,
                      "--format", "csv", "--out", out)
        with open(out, encoding="utf-8-sig") as f:
            expected = list(csv.reader(f, delimiter=";"))
        self.assertGreater(len(downloaded), 1)
        self.assertEqual(downloaded[-1], expected[-1])  # the totals line
        self.assertEqual(downloaded, expected)
        for fmt, magic in (("xlsx", b"PK"), ("pdf", b"%PDF")):
            body = self.get_with_session("/api/v1/reports/visits?mode=days&from=%s&to=%s&format=%s" % (today, today, fmt))
            self.assertTrue(body.startswith(magic), fmt)

    def get_with_session(self, path):
        cookie = "; ".join("%s=%s" % (c["name"], c["value"]) for c in self.driver.get_cookies())
        request = urllib.request.Request(self.site.url + path, headers={"Cookie": cookie})
        with urllib.request.urlopen(request, timeout=30) as r:
            return r.read()

    def test_4_today_and_health(self):
        self.login(*ADMIN)
        d = self.driver
        d.get(self.site.url + "/today")
        self.wait().until(EC.text_to_be_present_in_element((By.ID, "totals"), "Yhteensä"))
        self.assertEqual(self.page_overflow_on_a_phone(), 0)
        self.shoot("today")
        d.get(self.site.url + "/health")
        self.wait().until(EC.presence_of_element_located((By.CSS_SELECTOR, "#stations tbody tr")))
        self.assertIn("01A", d.find_element(By.ID, "stations").text)
        self.assertEqual(self.page_overflow_on_a_phone(), 0)
        self.shoot("health")

    def test_5_an_ordinary_user_is_refused_customer_data(self):
        self.login(*CLERK)
        d = self.driver
        d.get(self.site.url + "/reports")
        self.wait().until(EC.text_to_be_present_in_element((By.ID, "who"), CLERK[0]))
        self.assertNotIn("pääkäyttäjä", d.find_element(By.ID, "who").text)
        values = [o.get_attribute("value") for o in Select(d.find_element(By.ID, "kind")).options]
        self.assertEqual(values, ["visits:days"])
        today = date.today().isoformat()
        self.assertEqual(self.fetch_status("/api/v1/reports/cards?mode=valid"), 403)
        self.assertEqual(self.fetch_status("/api/v1/reports/visits?mode=customers&from=%s&to=%s" % (today, today)), 403)
        self.assertEqual(self.fetch_status("/api/v1/reports/visits?mode=days&from=%s&to=%s" % (today, today)), 200)

    def test_6_wrong_passwords_lock_the_user_out(self):
        d = self.driver
        for _ in range(LOGIN_LIMIT):
            self.login(CLERK[0], "väärin", expect_ok=False)
            self.wait().until(EC.text_to_be_present_in_element((By.ID, "message"), "Väärä tunnus tai salasana"))
        self.login(CLERK[0], CLERK[1], expect_ok=False)
        self.wait().until(EC.text_to_be_present_in_element((By.ID, "message"), "Liian monta"))
        self.assertIn("/login", d.current_url)

    def test_7_the_pages_speak_the_site_language(self):
        d = self.driver
        self.site.restart_portivo([("Defaults", "Language=ENG")])
        try:
            # No English rows yet: the Finnish texts, and the keys are added for translating.
            d.get(self.site.url + "/login")
            submit = (By.CSS_SELECTOR, "#login-form button[type=submit]")
            self.wait().until(EC.text_to_be_present_in_element(submit, "Kirjaudu"))
            self.assertEqual(d.find_element(By.TAG_NAME, "html").get_attribute("lang"), "en")
            self.site.sql("UPDATE KAANNOS SET LGTeksti = 'Log in', LGKaannetty = 1 "
                          "WHERE LGKieli = 'ENG' AND LGSovellus = 'Portivo' AND LGAvain = 'Portivo.login.submit'")
            d.get(self.site.url + "/login")
            self.wait().until(EC.text_to_be_present_in_element(submit, "Log in"))
            self.assertEqual(d.find_element(By.CSS_SELECTOR, "label[for=user]").text, "Tunnus")  # not translated yet
            # A long compound word wraps on a phone rather than widening the page.
            self.site.sql("UPDATE KAANNOS SET LGTeksti = 'Kulunvalvontajärjestelmänkirjautumissivu', LGKaannetty = 1 "
                          "WHERE LGKieli = 'ENG' AND LGSovellus = 'Portivo' AND LGAvain = 'Portivo.login.heading'")
            d.get(self.site.url + "/login")
            self.wait().until(EC.text_to_be_present_in_element((By.TAG_NAME, "h1"), "Kulunvalvonta"))
            self.assertEqual(self.page_overflow_on_a_phone(), 0)
            # A place the text names but the page does not fill stays as written, whatever its name.
            self.site.sql("UPDATE KAANNOS SET LGTeksti = '{name}, {constructor} {toString}', LGKaannetty = 1 "
                          "WHERE LGKieli = 'ENG' AND LGSovellus = 'Portivo' AND LGAvain = 'Portivo.common.admin'")
            self.login(*ADMIN)
            self.assertEqual(d.find_element(By.ID, "who").text, "Pääkäyttäjä, {constructor} {toString}")
        finally:
            self.site.restart_portivo()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--engine", choices=("sqlite", "pg"), default="sqlite")
    ARGS, rest = parser.parse_known_args()
    if ARGS.engine == "pg" and not os.environ.get("PORVALI_TEST_PG"):
        print("PORVALI_TEST_PG not set: the run on PostgreSQL is skipped")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
