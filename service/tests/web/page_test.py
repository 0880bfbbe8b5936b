#!/usr/bin/python3
"""The shop page in Debian's headless chromium, against the real lanvoyd
and simulated CNCs (cncsim), each a process of its own.

  page_test.py --bin DIR [unittest arguments]
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.request

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import shop

BIN = None
SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       '..', '..', '..'))
HOSTILE = '<img src=x onerror=document.title=1>.NC'


def css(driver, selector):
    return driver.find_elements(By.CSS_SELECTOR, selector)


# The page draws its parts anew as events come: what is read of a part is
# read at once, in the page.
def text_of(driver, selector):
    return driver.execute_script(
        'const e = document.querySelector(arguments[0]); return e && e.textContent;', selector)


def click(driver, selector):
    """Clicks what the selector finds; False while there is nothing."""
    found = css(driver, selector)
    if found:
        found[0].click()
    return bool(found)


def last_of(driver, machine, more=''):
    """(state, text) of the machine's last result, when it has one."""
    return driver.execute_script(
        'const e = document.querySelector(arguments[0]);'
        'return e && [e.dataset.state, e.innerText];',
        '.card[data-machine="%s"] .last[data-state]%s' % (machine, more))


class Shop(unittest.TestCase):
    """One service for every test, each test on machines of its own."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix='page-test.')
        data = os.path.join(cls.work, 'data')
        lanvoyd = os.path.join(BIN, 'lanvoyd')
        cls.tokens = {role: shop.Lanvoyd.add_token(lanvoyd, data, role)
                      for role in ('viewer', 'operator', 'admin')}
        cls.service = shop.Lanvoyd(lanvoyd, data)
        cls.children = [cls.service]
        cls.sims = 0
        cls.driver = shop.browser('en', 1280, 900)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for child in reversed(cls.children):
            child.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def tearDown(self):
        # Nothing the page does may trip its own content security policy or
        # throw.
        for entry in self.driver.get_log('browser'):
            message = entry['message']
            self.assertNotIn('Content Security Policy', message)
            self.assertNotIn('Uncaught', message)

    @classmethod
    def machine(cls, name, programs=None, faults=(), timeout_ms=500):
        """A machine on a cncsim of its own, with `programs` in its folder."""
        cls.sims += 1
        folder = os.path.join(cls.work, 'folders', name)
        os.makedirs(folder)
        for file, text in (programs or {}).items():
            with open(os.path.join(folder, file), 'w') as f:
                f.write(text)
        cnc = shop.Cncsim(os.path.join(BIN, 'cncsim'), os.path.join(cls.work, 'cnc', name),
                          '127.0.0.%d' % (60 + cls.sims), faults)
        cls.children.append(cnc)
        cls.service.must('POST', '/api/v1/machines', cls.tokens['admin'], {
            'name': name, 'model': shop.MILL, 'folder': folder, 'link': cnc.link(timeout_ms)})
        return cnc, folder

    def open(self, role, path='#/'):
        shop.sign_in(self.driver, self.service.base, self.tokens[role], path)
        # What a wait looks at may be drawn anew meanwhile: it looks again.
        return WebDriverWait(self.driver, 60,
                             ignored_exceptions=(StaleElementReferenceException,))

    def card(self, name):
        return self.driver.find_element(By.CSS_SELECTOR, '.card[data-machine="%s"]' % name)

    def queue(self, machine, request):
        return self.service.queue(self.tokens['operator'], machine, request)['id']

    def test_static_files_come_with_their_types_and_the_policy(self):
        cases = [('/', 'text/html; charset=utf-8'), ('/app.js', 'text/javascript; charset=utf-8'),
                 ('/style.css', 'text/css; charset=utf-8'), ('/strings.json', 'application/json')]
        for path, content_type in cases:
            with self.subTest(path), urllib.request.urlopen(self.service.base + path) as r:
                self.assertEqual(r.headers['Content-Type'], content_type)
                policy = r.headers['Content-Security-Policy']
                self.assertIn("default-src 'self'", policy)
                self.assertIn("script-src 'self'", policy)
                self.assertNotIn('unsafe-inline', policy)
                self.assertEqual(r.headers['X-Frame-Options'], 'DENY')
                self.assertEqual(r.headers['Referrer-Policy'], 'no-referrer')
        for path in ('/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/nothing.js'):
            with self.subTest(path):
                with self.assertRaises(urllib.error.HTTPError) as e:
                    urllib.request.urlopen(self.service.base + path)
                self.assertEqual(e.exception.code, 404)
        # No file of the page runs a script or carries a style of its own.
        for name in os.listdir(os.path.join(SOURCE, 'service', 'web')):
            if name.endswith('.html'):
                with open(os.path.join(SOURCE, 'service', 'web', name)) as f:
                    html = f.read()
                self.assertIsNone(re.search(r'<script(?![^>]*\bsrc=)|<style|\sstyle=|\son\w+=',
                                            html), name)
            if name.endswith('.js'):
                with open(os.path.join(SOURCE, 'service', 'web', name)) as f:
                    markup = re.search(r'innerHTML|outerHTML|insertAdjacentHTML|'
                                       r'document\.write|eval\(', f.read())
                self.assertIsNone(markup, name)

    def test_texts_the_programs_share_are_theirs_in_both_languages(self):
        def table(path):
            rows = {}
            with open(path, encoding='utf-8') as f:
                for line in f:
                    if '\t' in line and not line.startswith('#'):
                        key, text = line.rstrip('\n').split('\t', 1)
                        rows[int(key)] = text
            return rows

        def plain(text):  # without the accelerator and the shortcut
            text = re.sub(r'\(&.\)', '', text.split('\\t')[0])
            return re.sub(r'&(.)', r'\1', text)

        with open(os.path.join(SOURCE, 'service', 'web', 'strings.json'), encoding='utf-8') as f:
            strings = json.load(f)
        shared = 0
        for key, entry in strings.items():
            self.assertTrue(entry['en'] and entry['zh'], key)
            if 'from' not in entry:
                continue
            shared += 1
            program, number = entry['from'].split()
            for lang, n in (('zh', 0), ('en', 1)):
                rows = table(os.path.join(SOURCE, 'resources', 'lang',
                                          '%s_res%d.txt' % (program, n)))
                self.assertEqual(entry[lang], plain(rows[int(number)]), key)
        self.assertGreater(shared, 30)

    def test_the_page_lists_the_machines_and_a_queued_send_shows_its_result(self):
        big = ''.join('N%d G01 X%d.\n' % (i, i % 90) for i in range(1, 20000))
        cnc, folder = self.machine('send-1', {'O1000.NC': '%\nO1000\nM30\n%\n', 'BIG.NC': big})
        self.machine('send-2')
        wait = self.open('operator')
        wait.until(lambda d: css(d, '.card[data-machine="send-1"]') and
                   css(d, '.card[data-machine="send-2"]'))
        self.driver.execute_script('window.stillHere = true')
        self.assertIn('QT40 Mill (TFFC)', self.card('send-1').text)

        wait.until(lambda d: click(d, '.card[data-machine="send-1"] [data-action=send]'))
        dialog = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, 'dialog form.send'))
        dialog.find_element(By.CSS_SELECTOR, 'input[value="BIG.NC"]').click()
        dialog.find_element(By.CSS_SELECTOR, '[data-action=queue]').click()
        state, text = wait.until(lambda d: last_of(d, 'send-1'))
        self.assertEqual(state, 'done', text)
        self.assertIn('Send: BIG.NC', text)
        self.assertIn('1 file, %.1f KB sent.' % (len(big) / 1024), text)
        with open(os.path.join(cnc.root, 'BIG.NC')) as f:
            self.assertEqual(f.read(), big)
        # Its end came by the events: the page was never read again.
        self.assertTrue(self.driver.execute_script('return window.stillHere === true'))

    def test_a_dnc_run_moves_and_completes_only_when_the_cnc_confirmed_its_end(self):
        text = shop.program(1200, incremental_after=100)
        lines = text.count('\n')
        cnc, _ = self.machine('dnc-1', {'O1234.NC': text}, ['--pace', '400'])
        # It is given up after 20 resends of the block, each after the time-out.
        self.machine('dnc-2', {'O1234.NC': text}, ['--dnc-silent-after', '4'], timeout_ms=100)
        wait = self.open('operator', '#/machine/dnc-1')
        wait.until(lambda d: click(d, '.card[data-machine="dnc-1"] [data-action=dnc]'))

        # A start past the G91 is unsafe: Send waits for the second yes.
        line = wait.until(lambda d: d.find_element(By.NAME, 'line'))
        line.clear()
        line.send_keys('200\t')
        wait.until(lambda d: css(d, '.plan .warnings') and css(d, '.plan [data-start="200"]'))
        plan = self.driver.find_element(By.CSS_SELECTOR, '.plan')
        self.assertIn('G91', plan.find_element(By.CSS_SELECTOR, 'table.preamble').text)
        self.assertIn('incremental', plan.find_element(By.CSS_SELECTOR, '.warnings').text)
        start = self.driver.find_element(By.CSS_SELECTOR, '[data-action=start]')
        self.assertFalse(start.is_enabled())
        self.driver.find_element(By.NAME, 'checked').click()
        self.assertTrue(start.is_enabled())
        start.click()

        seen = set()

        def ended(d):
            line = d.execute_script(
                'const bar = document.querySelector(\'[data-machine="dnc-1"] progress\');'
                'return bar && bar.dataset.line;')
            if line:
                seen.add(int(line))
            return last_of(d, 'dnc-1')
        state, text = wait.until(ended)
        self.assertEqual(state, 'done', text)
        self.assertIn('Completed', text)
        moving = sorted(n for n in seen if 0 < n < lines)
        self.assertGreaterEqual(len(moving), 3, seen)
        with open(os.path.join(cnc.root, 'dnc-channel-1.txt')) as f:
            sent = f.read()
        # The preamble went first, then the program from its line 200.
        self.assertIn('G91\n', sent.split('N191 ')[0])
        self.assertNotIn('N190 ', sent)
        self.assertTrue(sent.rstrip().endswith('%'))

        # A CNC that stops acknowledging: the run fails with why, never completes.
        self.queue('dnc-2', {'kind': 'dnc', 'file': 'O1234.NC'})
        self.driver.get(self.service.base + '/#/')
        self.assertIn('acknowledge', wait.until(lambda d: text_of(
            d, '.card[data-machine="dnc-2"] .alert-failed')))
        self.assertNotIn('Completed', text_of(self.driver, '.card[data-machine="dnc-2"]'))

    def test_a_stopped_run_is_resumed_where_the_cnc_got_to(self):
        text = shop.program(3000)
        cnc, _ = self.machine('resume-1', {'O7.NC': text}, ['--pace', '600'])
        job = self.queue('resume-1', {'kind': 'dnc', 'file': 'O7.NC'})
        wait = self.open('operator')
        wait.until(lambda d: any(int(b.get_attribute('data-line')) > 100
                                 for b in css(d, '[data-machine="resume-1"] progress[data-line]')))
        wait.until(lambda d: click(d, '.card[data-machine="resume-1"] [data-action=stop]'))
        ask = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, 'dialog .confirm'))
        self.assertIn('dangerous', ask.text)
        ask.find_element(By.CSS_SELECTOR, '[data-action=yes]').click()
        self.assertEqual(self.service.wait_for_end(self.tokens['operator'], job)['state'],
                         'cancelled')

        wait.until(lambda d: click(d, '[data-machine="resume-1"] .last [data-action=resume]'))
        start = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, '.plan [data-start]'))
        line = int(start.get_attribute('data-start'))
        self.assertGreater(line, 100)
        if css(self.driver, '.plan .warnings'):
            self.driver.find_element(By.NAME, 'checked').click()
        self.driver.find_element(By.CSS_SELECTOR, '[data-action=start]').click()
        state, text = wait.until(lambda d: last_of(d, 'resume-1', ':not([data-job="%d"])' % job))
        self.assertIn('Completed', text)
        with open(os.path.join(cnc.root, 'dnc-channel-1.txt')) as f:
            resumed = f.read()
        self.assertIn('N3000 G01', resumed)
        self.assertNotIn('N1 G01', resumed)

    def test_a_cnc_gone_silent_stands_out(self):
        cnc, _ = self.machine('silent-1')
        wait = self.open('viewer')
        wait.until(lambda d: css(d, '.card[data-machine="silent-1"]'))
        self.assertFalse(css(self.driver, '.card[data-machine="silent-1"] .alert'))
        cnc.stop()
        self.queue('silent-1', {'kind': 'list'})
        alert = wait.until(lambda d: text_of(d, '.card[data-machine="silent-1"] .alert-silent'))
        self.assertIn('does not answer', alert)
        self.assertTrue(css(self.driver, '.card[data-machine="silent-1"] .link[data-link=down]'))
        self.assertTrue(css(self.driver, '.card[data-machine="silent-1"] .alert-failed'))
        self.assertIn('with alerts', self.driver.find_element(By.CSS_SELECTOR, '.summary').text)

    def test_a_viewer_sees_no_actions_and_the_api_refuses_them(self):
        self.machine('viewed-1', {'O1.NC': '%\nO1\nM30\n%\n'})
        queued = self.queue('viewed-1', {'kind': 'list'})
        self.service.wait_for_end(self.tokens['operator'], queued)
        for path, ready in (('#/', '.card[data-machine="viewed-1"]'),
                            ('#/machine/viewed-1', '[data-file="O1.NC"]')):
            with self.subTest(path):
                wait = self.open('viewer', path)
                wait.until(lambda d: css(d, ready))
                actions = [b.get_attribute('data-action') for b in css(self.driver,
                                                                       'main [data-action]')]
                self.assertEqual([a for a in actions if a != 'versions'], [])
        refused = self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const headers = {Authorization: 'Bearer ' + sessionStorage.getItem('lanvoyd.token'),
                             'Content-Type': 'application/json'};
            Promise.all([
                fetch('/api/v1/machines/viewed-1/jobs', {method: 'POST', headers,
                    body: JSON.stringify({kind: 'put', files: ['O1.NC']})}),
                fetch('/api/v1/jobs/%d/cancel', {method: 'POST', headers}),
                fetch('/api/v1/machines/viewed-1/dnc-plan?file=O1.NC', {headers}),
                fetch('/api/v1/machines/viewed-1/jobs', {method: 'POST',
                    body: JSON.stringify({kind: 'list'})}),
            ]).then((rs) => done(rs.map((r) => r.status)));''' % queued)
        self.assertEqual(refused, [403, 403, 403, 401])

    def test_a_hostile_file_name_stays_text(self):
        cnc, folder = self.machine('hostile-1', {HOSTILE: '%\nO1\nM30\n%\n'})
        for request in ({'kind': 'put', 'files': [HOSTILE]}, {'kind': 'list'}):
            self.service.wait_for_end(self.tokens['operator'], self.queue('hostile-1', request))
        wait = self.open('operator', '#/machine/hostile-1')
        wait.until(lambda d: css(d, '.on-cnc td.file') and css(d, '.journal td.file') and
                   css(d, '.programs td.file'))
        for where in ('.programs td.file', '.on-cnc td.file', '.journal td.file',
                      '.history td.what'):
            with self.subTest(where):
                self.assertIn(HOSTILE, [e.text for e in css(self.driver, where)] +
                              [e.text.split(': ', 1)[-1] for e in css(self.driver, where)])
        wait.until(lambda d: click(d, '.card [data-action=send]'))
        wait.until(lambda d: css(d, 'dialog .pick'))
        self.assertIn(HOSTILE, self.driver.find_element(By.CSS_SELECTOR, 'dialog').text)
        self.assertFalse(css(self.driver, 'img'))
        self.assertNotEqual(self.driver.title, '1')

    def test_kept_versions_are_compared_side_by_side(self):
        old = ''.join('N%d G01 X%d.\n' % (i, i) for i in range(1, 200))
        cnc, folder = self.machine('versions-1', {'O9.NC': old})
        new = old.replace('N50 G01', 'N50 G00').replace('N120 G01 X120.\n', '')
        os.makedirs(cnc.root, exist_ok=True)
        with open(os.path.join(cnc.root, 'O9.NC'), 'w') as f:
            f.write(new)
        # Received over the local copy, which is kept as version 1.
        self.service.wait_for_end(self.tokens['operator'],
                                  self.queue('versions-1', {'kind': 'get', 'files': ['O9.NC']}))
        wait = self.open('viewer', '#/machine/versions-1')
        wait.until(lambda d: css(d, '[data-file="O9.NC"] [data-action=versions]'))[0].click()
        wait.until(lambda d: css(d, '[data-action=compare]'))[0].click()
        summary = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, '.diff-summary'))
        self.assertEqual(summary.text, '2 differences: 1 line changed, 1 removed')
        changed = self.driver.find_element(By.CSS_SELECTOR, 'table.diff tr.changed')
        self.assertEqual([c.text for c in changed.find_elements(By.TAG_NAME, 'td')],
                         ['50', 'N50 G01 X50.', '50', 'N50 G00 X50.'])
        self.assertEqual(changed.find_element(By.CSS_SELECTOR, 'mark.ins').text, '0')
        removed = self.driver.find_element(By.CSS_SELECTOR, 'table.diff tr.removed')
        self.assertIn('N120 G01 X120.', removed.text)

    def test_an_admin_adds_and_edits_a_machine(self):
        folder = os.path.join(self.work, 'folders', 'added-1')
        os.makedirs(folder)
        wait = self.open('admin', '#/admin/new')
        form = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, 'form.machine-form'))
        for name, value in (('name', 'added-1'), ('folder', folder), ('host', '127.0.0.9'),
                            ('port', '6001')):
            field = form.find_element(By.NAME, name)
            field.clear()
            field.send_keys(value)
        form.find_element(By.CSS_SELECTOR, '[data-action=save]').click()
        wait.until(lambda d: css(d, '.admin tr[data-machine="added-1"]'))
        machine = self.service.must('GET', '/api/v1/machines/added-1', self.tokens['viewer'])
        self.assertEqual(machine['link'], {'kind': 'udp', 'host': '127.0.0.9', 'port': 6001,
                                           'node': 100, 'timeoutMs': 3000})

        wait.until(lambda d: click(d, '.admin tr[data-machine="added-1"] [data-action=edit]'))
        port = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, 'form.machine-form '
                                                                    '[name=port]'))
        self.assertEqual(port.get_attribute('value'), '6001')
        port.clear()
        port.send_keys('6002')
        self.driver.find_element(By.CSS_SELECTOR, '[data-action=save]').click()
        wait.until(lambda d: not css(d, 'form.machine-form'))
        machine = self.service.must('GET', '/api/v1/machines/added-1', self.tokens['viewer'])
        self.assertEqual(machine['link']['port'], 6002)

    def test_the_page_speaks_the_browsers_language(self):
        self.machine('zh-1')
        driver = shop.browser('zh-CN', 800, 900)
        try:
            shop.sign_in(driver, self.service.base, self.tokens['operator'])
            WebDriverWait(driver, 60).until(lambda d: css(d, '.card[data-machine="zh-1"]'))
            self.assertEqual(driver.title, '车间机床')
            self.assertEqual(driver.find_element(By.CSS_SELECTOR, 'html').get_attribute('lang'),
                             'zh-CN')
            card = driver.find_element(By.CSS_SELECTOR, '.card[data-machine="zh-1"]')
            self.assertIn('发送文件到CNC', card.text)
            self.assertIn('DNC传送', card.text)
            # Nothing is wider than a tablet's screen.
            self.assertLessEqual(driver.execute_script(
                'return document.documentElement.scrollWidth'), 800)
        finally:
            driver.quit()


def main():
    global BIN
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != '--bin':
        sys.exit(__doc__)
    BIN = os.path.abspath(args[1])
    # The runs' own journal stays out of the user's.
    os.environ['XDG_DATA_HOME'] = tempfile.mkdtemp(prefix='page-test-xdg.')
    try:
        unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=2)
    finally:
        shutil.rmtree(os.environ['XDG_DATA_HOME'], ignore_errors=True)


if __name__ == '__main__':
    main()
