#!/usr/bin/python3
"""A shop on this computer: lanvoyd and simulated CNCs (cncsim), each a
process of its own started on a free port and stopped by its process id,
and headless chromium to look at the page with. The page's tests, the
screenshots and ./scripts/demo-shop use it.

  shop.py demo --bin DIR            a dozen machines; opens the page
  shop.py screenshots --bin DIR --out DIR
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import webbrowser

MILL = 'QT40 Mill (TFFC)'
LATHE = 'QM20 Lathe (serial)'


class Child:
    """A started program, stopped (SIGTERM, then SIGKILL) by its own id."""

    def __init__(self, args, **popen):
        self.args = args
        self.process = subprocess.Popen(args, **popen)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Cncsim(Child):
    """cncsim answering UDP on `address` (127.0.0.x), or a serial-modem CNC
    on a pseudo-terminal, its files in `root`."""

    def __init__(self, binary, root, address='127.0.0.1', extra=(), modem=False):
        os.makedirs(root, exist_ok=True)
        self.root = root
        self.address = address
        link = ['--serial', '--modem'] if modem else ['--bind', address, '--udp', '0']
        super().__init__([binary, '--root', root] + link + list(extra),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = self.process.stdout.readline().split()
        if len(ready) != 3 or ready[0] != 'READY':
            self.stop()
            raise RuntimeError('cncsim did not start: ' + ' '.join(self.args))
        self.where = ready[2]  # the UDP port, or the pseudo-terminal's path

    def link(self, timeout_ms=500):
        if self.where.startswith('/dev/'):
            return {'kind': 'serial', 'serial': self.where, 'baud': 115200, 'modem': True,
                    'area': 1, 'timeoutMs': max(timeout_ms, 1000)}
        return {'kind': 'udp', 'host': self.address, 'port': int(self.where),
                'timeoutMs': timeout_ms}


class Lanvoyd(Child):
    """lanvoyd in the foreground on a free port of 127.0.0.1, its data in
    `data`; what it logs is kept in `log`."""

    def __init__(self, binary, data, extra=()):
        self.binary = binary
        self.data = data
        super().__init__([binary, '--foreground', '--config', '/dev/null', '--port', '0',
                          '--data', data, '--probe', '0'] + list(extra),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.log = []
        mark = 'answering on http://127.0.0.1:'
        for line in self.process.stderr:
            self.log.append(line)
            if mark in line:
                self.port = int(line.split(mark)[1].split('/')[0])
                break
        else:
            raise RuntimeError('lanvoyd did not start:\n' + ''.join(self.log))
        self.base = 'http://127.0.0.1:%d' % self.port
        # Read on, so that its log never fills the pipe and stops it.
        threading.Thread(target=lambda: self.log.extend(self.process.stderr),
                         daemon=True).start()

    @staticmethod
    def add_token(binary, data, role):
        out = subprocess.run([binary, '--config', '/dev/null', '--data', data, '--add-token',
                              role], check=True, capture_output=True, text=True, timeout=60)
        return out.stdout.strip()

    def call(self, method, path, token, body=None):
        """(status, answer) of an API request."""
        request = urllib.request.Request(
            self.base + path, method=method,
            data=None if body is None else json.dumps(body).encode(),
            headers={'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(request, timeout=60) as r:
                return r.status, json.loads(r.read() or b'null')
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b'null')

    def must(self, method, path, token, body=None):
        status, answer = self.call(method, path, token, body)
        if status >= 300:
            raise RuntimeError('%s %s: %d %s' % (method, path, status, answer))
        return answer

    def add_machine(self, token, name, cnc, folder, model=MILL):
        return self.must('POST', '/api/v1/machines', token,
                         {'name': name, 'model': model, 'folder': folder, 'link': cnc.link()})

    def queue(self, token, machine, request):
        return self.must('POST', '/api/v1/machines/%s/jobs' % machine, token, request)

    def wait_for_end(self, token, job_id, seconds=120):
        give_up = time.monotonic() + seconds
        while True:
            job = self.must('GET', '/api/v1/jobs/%d' % job_id, token)
            if job['endedAt'] is not None or time.monotonic() > give_up:
                return job
            time.sleep(0.05)  # polling the API as a client does: nothing else to wait on


def program(lines, incremental_after=None):
    """A part program of `lines` numbered moves after a header; past
    `incremental_after` it moves incrementally (G91), which makes a start
    there unsafe."""
    text = ('%\nO1234\nG21 G17 G90 G94\nT1 M06\nG54 G00 X0. Y0.\nS1000 M03\n'
            'G43 H1 Z5.\nG01 Z-1. F200.\n')
    for i in range(1, lines + 1):
        if i == incremental_after:
            text += 'G91\n'
        text += 'N%d G01 X%d. F500.\n' % (i, 1 if incremental_after and i > incremental_after
                                          else i % 100)
    return text + 'M30\n%\n'


def browser(lang='en', width=1280, height=900):
    """Headless chromium, its language `lang` (en or zh-CN)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    options = Options()
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--no-first-run', '--disable-extensions', '--hide-scrollbars',
                '--lang=' + lang, '--window-size=%d,%d' % (width, height)):
        options.add_argument(arg)
    options.add_experimental_option('prefs', {'intl.accept_languages': lang})
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver') or
                                              '/usr/bin/chromedriver'), options=options)
    driver.set_window_size(width, height)
    return driver


def sign_in(driver, base, token, hash_path='#/'):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    driver.get(base + '/' + hash_path)
    driver.execute_script('sessionStorage.clear()')
    driver.refresh()
    wait = WebDriverWait(driver, 30)
    field = wait.until(lambda d: d.find_element(By.NAME, 'token'))
    field.send_keys(token)
    driver.find_element(By.CSS_SELECTOR, '[data-action=sign-in]').click()
    wait.until(lambda d: d.find_elements(By.ID, 'main'))
    wait.until(lambda d: d.find_element(By.ID, 'live').get_attribute('class') == 'live on')


class DemoShop:
    """A shop of simulated machines of both protocols, some with faults, and
    jobs that have run on them: what the demo and the screenshots show."""

    def __init__(self, bin_dir, work, machines=12):
        self.bin = bin_dir
        self.work = work
        self.children = []
        data = os.path.join(work, 'data')
        self.admin = Lanvoyd.add_token(self.cli('lanvoyd'), data, 'admin')
        self.service = Lanvoyd(self.cli('lanvoyd'), data)
        self.children.append(self.service)
        mill_faults = [[], ['--pace', '40'], ['--drop-replies', '5'], [],
                       ['--dnc-silent-after', '3'], ['--pace', '25'], [], ['--delay-ms', '20']]
        self.names = []
        for i in range(machines):
            modem = i % 4 == 3
            name = ('lathe-%d' if modem else 'mill-%d') % (i + 1)
            folder = os.path.join(work, 'folders', name)
            os.makedirs(folder)
            faults = [] if modem else mill_faults[i % len(mill_faults)]
            cnc = Cncsim(self.cli('cncsim'), os.path.join(work, 'cnc', name),
                         '127.0.0.%d' % (30 + i), faults, modem)
            self.children.append(cnc)
            for n, lines in (('O0100.NC', 40), ('O2000.NC', 2000), ('O6000.NC', 6000)):
                with open(os.path.join(folder, n), 'w') as f:
                    f.write(program(lines, incremental_after=lines // 2))
            self.service.add_machine(self.admin, name, cnc, folder, LATHE if modem else MILL)
            self.names.append((name, cnc, modem, faults))

    def cli(self, program_name):
        return os.path.join(self.bin, program_name)

    def busy(self):
        """Jobs of every kind: done, failed, running and queued."""
        q = self.service.queue
        ended = []
        for name, cnc, modem, faults in self.names:
            ended.append(q(self.admin, name, {'kind': 'put', 'files': ['O0100.NC']})['id'])
            if not modem:
                ended.append(q(self.admin, name, {'kind': 'list'})['id'])
        for job in ended:
            self.service.wait_for_end(self.admin, job)
        for name, cnc, modem, faults in self.names:
            if '--pace' in faults:
                q(self.admin, name, {'kind': 'dnc', 'file': 'O6000.NC'})
                q(self.admin, name, {'kind': 'put', 'files': ['O2000.NC', 'O6000.NC']})
            elif '--dnc-silent-after' in faults:
                self.service.wait_for_end(
                    self.admin, q(self.admin, name, {'kind': 'dnc', 'file': 'O2000.NC'})['id'])
        # A CNC that goes silent: its simulator stops, and the next job finds it.
        name, cnc = [(n, c) for n, c, modem, faults in self.names if not modem][-1]
        cnc.stop()
        self.service.wait_for_end(self.admin, q(self.admin, name, {'kind': 'list'})['id'])

    def stop(self):
        for child in reversed(self.children):
            child.stop()


def demo(args):
    # Ctrl+C, and a stop from outside as well, end the service and every
    # simulated CNC before the scratch folder goes.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    work = tempfile.mkdtemp(prefix='lanvoyd-demo.')
    os.environ['XDG_DATA_HOME'] = os.path.join(work, 'xdg')
    shop = None
    try:
        print('Starting lanvoyd and twelve simulated CNCs in %s ...' % work, flush=True)
        shop = DemoShop(args.bin, work)
        shop.busy()
        operator = Lanvoyd.add_token(shop.cli('lanvoyd'), shop.service.data, 'operator')
        viewer = Lanvoyd.add_token(shop.cli('lanvoyd'), shop.service.data, 'viewer')
        print('\nThe shop page: %s/' % shop.service.base)
        print('  admin token:    %s' % shop.admin)
        print('  operator token: %s' % operator)
        print('  viewer token:   %s' % viewer)
        print('(a token is asked for once per browser tab)')
        if os.environ.get('DISPLAY') or os.environ.get('WAYLAND_DISPLAY'):
            webbrowser.open(shop.service.base + '/')
        else:
            print('There is no display here: open the address above in a browser.')
        print('\nCtrl+C stops the service and the simulated CNCs.', flush=True)
        shop.service.process.wait()
    except KeyboardInterrupt:
        pass
    finally:
        if shop:
            shop.stop()
        shutil.rmtree(work, ignore_errors=True)


def screenshots(args):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    work = tempfile.mkdtemp(prefix='lanvoyd-shots.')
    os.environ['XDG_DATA_HOME'] = os.path.join(work, 'xdg')
    os.makedirs(args.out, exist_ok=True)
    shop = DemoShop(args.bin, work, machines=8)
    try:
        shop.busy()
        # A kept version to compare: the CNC's copy, received over the local one.
        mill = shop.names[0]
        with open(os.path.join(mill[1].root, 'O0100.NC'), 'w') as f:
            f.write(program(40, incremental_after=20).replace('N7 G01', 'N7 G00'))
        shop.service.wait_for_end(shop.admin, shop.service.queue(
            shop.admin, mill[0], {'kind': 'get', 'files': ['O0100.NC']})['id'])
        for lang, tag in (('en', 'en'), ('zh-CN', 'zh')):
            for width in (1280, 800):
                driver = browser(lang, width, 1000)
                try:
                    sign_in(driver, shop.service.base, shop.admin)
                    wait = WebDriverWait(driver, 30)
                    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '.card'))
                    shot(driver, args.out, 'shop-%s-%d.png' % (tag, width))
                    driver.get(shop.service.base + '/#/machine/' + mill[0])
                    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '.journal tbody tr'))
                    driver.find_element(By.CSS_SELECTOR,
                                        '[data-file="O0100.NC"] [data-action=versions]').click()
                    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR,
                                                         '[data-action=compare]'))
                    driver.find_element(By.CSS_SELECTOR, '[data-action=compare]').click()
                    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, 'table.diff'))
                    driver.execute_script('window.scrollTo(0, 0)')
                    shot(driver, args.out, 'machine-%s-%d.png' % (tag, width))
                    driver.find_element(By.CSS_SELECTOR, '.panel.versions').screenshot(
                        os.path.join(args.out, 'compare-%s-%d.png' % (tag, width)))
                    driver.find_element(By.CSS_SELECTOR, '.card [data-action=dnc]').click()
                    line = wait.until(lambda d: d.find_element(By.NAME, 'line'))
                    line.clear()
                    line.send_keys('35\t')
                    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '.plan .warnings'))
                    shot(driver, args.out, 'dnc-%s-%d.png' % (tag, width))
                    driver.get(shop.service.base + '/#/admin/edit/' + mill[0])
                    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '.machine-form'))
                    shot(driver, args.out, 'admin-%s-%d.png' % (tag, width))
                finally:
                    driver.quit()
    finally:
        shop.stop()
        shutil.rmtree(work, ignore_errors=True)


def shot(driver, out, name):
    """The whole page, however long, as one picture."""
    height = driver.execute_script('return document.documentElement.scrollHeight')
    width = driver.get_window_size()['width']
    driver.set_window_size(width, max(height, 600))
    driver.save_screenshot(os.path.join(out, name))
    print(os.path.join(out, name), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('what', choices=['demo', 'screenshots'])
    parser.add_argument('--bin', required=True, help='the folder of lanvoyd and cncsim')
    parser.add_argument('--out', help='screenshots: where the pictures go')
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    if args.what == 'demo':
        demo(args)
    else:
        if not args.out:
            parser.error('screenshots needs --out DIR')
        screenshots(args)


if __name__ == '__main__':
    sys.exit(main())
