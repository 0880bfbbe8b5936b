// The shop page: every machine at a glance, live from the service's events;
// a machine's queue, history, journal, programs and kept versions; the
// actions its token's role allows.

import {api, ApiError, query, readEvents, setToken, token} from './api.js';
import {h, modal, morph, replace, update} from './dom.js';
import {bytes, count, duration, lang, loadTexts, t, when} from './text.js';

const ranks = {viewer: 0, operator: 1, admin: 2};

const state = {
    role: 'viewer',
    label: '',
    machines: new Map(), // name: the machine as the API shows it
    jobs: new Map(),     // id: the job (without its events)
    progress: new Map(), // job id: {progress, first: {at, bytes}}
    live: false,
};

let view = null; // the view shown: {update(machineName)}
let stream = null;

const can = (role) => ranks[state.role] >= ranks[role];

// ---- state, as the API and its events tell it

function stateRank(job) {
    return job.endedAt ? 2 : job.state === 'running' ? 1 : 0;
}

function keepJob(job) {
    const old = state.jobs.get(job.id);
    if (old && stateRank(old) > stateRank(job))
        return; // an older picture of the job than the one kept
    state.jobs.set(job.id, job);
    if (job.progress)
        keepProgress(job.id, job.progress);
    if (job.endedAt)
        state.progress.delete(job.id);
}

function keepProgress(id, progress) {
    const now = performance.now();
    const old = state.progress.get(id);
    const first = old ? old.first : {at: now, bytes: progress.bytes || 0};
    state.progress.set(id, {progress, first, at: now});
}

function jobsOf(name) {
    return [...state.jobs.values()].filter((j) => j.machine === name).sort((a, b) => b.id - a.id);
}

async function loadShop() {
    const machines = await api('GET', 'machines');
    state.machines = new Map(machines.map((m) => [m.name, m]));
    await Promise.all(machines.map(async (m) => {
        for (const job of await api('GET', 'jobs' + query({machine: m.name, limit: 30})))
            keepJob(job);
        // A queue longer than the newest thirty still shows whole.
        for (const job of await api('GET', 'jobs' + query({machine: m.name, state: 'queued',
                                                           limit: 1000})))
            keepJob(job);
    }));
}

function onEvent(type, data) {
    if (type === 'job') {
        keepJob(data);
        changed(data.machine);
    } else if (type === 'progress') {
        keepProgress(data.id, data.progress);
        changed(data.machine);
    } else if (type === 'machine') {
        if (data.removed)
            state.machines.delete(data.name);
        else
            state.machines.set(data.name, data);
        changed(data.name, true);
    }
}

const pending = new Set();
let frame = 0;
let wholeView = false;

// Redraws what a change touched once a frame, however many events came.
function changed(name, machineList) {
    pending.add(name);
    wholeView = wholeView || machineList;
    if (!frame)
        frame = requestAnimationFrame(() => {
            frame = 0;
            const names = [...pending];
            const whole = wholeView;
            pending.clear();
            wholeView = false;
            if (view)
                view.update(names, whole);
        });
}

// The events, opened again whenever the link drops; the picture is read
// anew once the stream is open, so that nothing between is missed.
async function followEvents() {
    const controller = new AbortController();
    stream = controller;
    while (stream === controller) {
        const status = await readEvents(async () => {
            setLive(true);
            await loadShop().catch(() => {});
            changed('', true);
        }, onEvent, controller.signal);
        setLive(false);
        if (status === 401) {
            signOut(t('tokenRefused'));
            return;
        }
        if (stream !== controller)
            return;
        await new Promise((resolve) => setTimeout(resolve, 2000));
    }
}

function setLive(live) {
    state.live = live;
    const mark = document.getElementById('live');
    if (mark) {
        mark.className = live ? 'live on' : 'live off';
        mark.textContent = live ? t('live') : t('reconnecting');
    }
}

// ---- words for jobs

const stateKeys = {
    queued: 'stateQueued', running: 'stateRunning', done: 'stateDone',
    failed: 'stateFailed', cancelled: 'stateCancelled', interrupted: 'stateInterrupted',
};

function stateText(job) {
    const result = job.result || {};
    if (job.kind === 'dnc' && job.state === 'done' && result.result === 'completed')
        return t('dncCompleted');
    return t(stateKeys[job.state] || 'unknown');
}

function filesOf(job) {
    const r = job.request || {};
    if (r.files)
        return r.files.join(', ');
    if (r.file)
        return r.file;
    return r.dir || '';
}

function jobWhat(job) {
    const r = job.request || {};
    const kind = t('kind_' + job.kind);
    let what = filesOf(job);
    if (job.kind === 'dnc' && r.resume)
        what += ' · ' + t('resumed');
    else if (job.kind === 'dnc' && r.fromLine > 1)
        what += ' · ' + t('fromLine', count(r.fromLine));
    return what ? kind + ': ' + what : kind;
}

function lastLine(text) {
    const lines = (text || '').split('\n').filter((l) => l.trim());
    return lines.length ? lines[lines.length - 1] : '';
}

// Why a job failed, as lanvoy-cli said it.
function reasonOf(job) {
    const r = job.result;
    if (Array.isArray(r)) {
        const bad = r.find((f) => f && f.result && f.result !== 'done');
        if (bad)
            return (bad.cnc || bad.local || bad.name || '') + ': ' + (bad.message || bad.result);
    } else if (r && typeof r === 'object' && r.message) {
        return r.message;
    }
    return lastLine(job.message);
}

function jobSummary(job) {
    const r = job.result;
    if (job.state === 'done') {
        if ((job.kind === 'put' || job.kind === 'get') && Array.isArray(r)) {
            const moved = r.filter((f) => f.result === 'done');
            const total = moved.reduce((sum, f) => sum + (f.bytes || 0), 0);
            if (!moved.length)
                return t('noFileMoved');
            const sent = job.kind === 'put';
            return moved.length === 1 ? t(sent ? 'oneFileSent' : 'oneFileReceived', bytes(total))
                : t(sent ? 'filesSent' : 'filesReceived', count(moved.length), bytes(total));
        }
        if (job.kind === 'list' && Array.isArray(r))
            return t('programsListed', count(r.length));
        if (job.kind === 'dnc' && r && r.lines !== undefined)
            return t('dncLines', count(r.lines), duration(r.seconds || 0));
        return r && r.message ? r.message : '';
    }
    if (job.state === 'failed' || job.state === 'interrupted')
        return reasonOf(job);
    return lastLine(job.message);
}

// ---- pieces of a machine

function linkBadge(m) {
    const link = (m.state && m.state.link) || 'unknown';
    const since = m.state && m.state.since ? ' · ' + t('since', when(m.state.since)) : '';
    return h('span', {class: 'link link-' + link, data: {link}}, t('link_' + link) + since);
}

function progressOf(job) {
    const kept = state.progress.get(job.id);
    const p = kept ? kept.progress : job.progress;
    if (!p)
        return h('div', {class: 'progress'}, h('progress', {}), t('starting'));
    if (p.lines !== undefined) {
        const parts = [t('dncLine', count(p.line), count(p.lines))];
        if (p.linesPerSecond > 0) {
            parts.push(t('linesPerSecond', p.linesPerSecond.toFixed(0)));
            parts.push(t('timeLeft', duration((p.lines - p.line) / p.linesPerSecond)));
        }
        return h('div', {class: 'progress'},
            h('progress', {max: Math.max(p.lines, 1), value: p.line,
                           data: {line: p.line, lines: p.lines}}),
            h('span', {class: 'progress-text'}, parts.join(' · ')));
    }
    const total = p.total || 0;
    let speed = '';
    if (kept && kept.at > kept.first.at + 500) {
        const rate = (p.bytes - kept.first.bytes) / ((kept.at - kept.first.at) / 1000);
        if (rate > 0)
            speed = ' · ' + t('speedLeft', (rate / 1024).toFixed(1),
                              duration((total - p.bytes) / rate));
    }
    return h('div', {class: 'progress'},
        h('progress', {max: Math.max(total, 1), value: p.bytes || 0,
                       data: {bytes: p.bytes || 0, total}}),
        h('span', {class: 'progress-text'},
            (p.file ? p.file + ' · ' : '') + bytes(p.bytes || 0) + ' / ' + bytes(total) + speed));
}

function button(label, action, handler, kind) {
    return h('button', {type: 'button', class: kind || '', data: {action},
                        on: {click: handler}}, label);
}

function alertsOf(m, jobs) {
    const alerts = [];
    if (m.state && m.state.link === 'down')
        alerts.push(h('div', {class: 'alert alert-silent', role: 'alert'},
            t('silent', m.state.since ? when(m.state.since) : '')));
    const ended = jobs.filter((j) => j.endedAt);
    const last = ended[0];
    if (last && last.state === 'failed')
        alerts.push(h('div', {class: 'alert alert-failed', role: 'alert'},
            h('strong', {}, t('failedJob', jobWhat(last))), ' ', h('span', {}, reasonOf(last))));
    const lastDnc = ended.find((j) => j.kind === 'dnc');
    const runningDnc = jobs.find((j) => j.kind === 'dnc' && !j.endedAt);
    if (lastDnc && lastDnc.state === 'interrupted' && !runningDnc)
        alerts.push(h('div', {class: 'alert alert-interrupted', role: 'alert'},
            h('span', {}, t('interrupted', lastDnc.request.file, when(lastDnc.startedAt))),
            can('operator') && button(t('resume'), 'resume', () => startDnc(m, {
                file: lastDnc.request.file, resume: true, job: lastDnc}))));
    return alerts;
}

function runningPart(m, jobs) {
    const job = jobs.find((j) => j.state === 'running');
    if (!job)
        return h('div', {class: 'running idle'}, t('idle'));
    const stop = job.kind === 'dnc' ? t('stopDnc') : t('cancel');
    return h('div', {class: 'running', data: {job: job.id}},
        h('div', {class: 'row'}, h('span', {class: 'what'}, jobWhat(job)),
          can('operator') && button(stop, 'stop', () => cancelJob(job), 'danger')),
        progressOf(job));
}

function queuePart(jobs) {
    const queued = jobs.filter((j) => j.state === 'queued').sort((a, b) => a.id - b.id);
    if (!queued.length)
        return null;
    return h('div', {class: 'queue'},
        h('div', {class: 'label'}, t('queue', count(queued.length))),
        h('ol', {}, queued.map((j) => h('li', {data: {job: j.id}},
            h('span', {class: 'what'}, jobWhat(j)),
            can('operator') && button(t('cancel'), 'cancel', () => cancelJob(j), 'small')))));
}

function lastPart(m, jobs) {
    const last = jobs.find((j) => j.endedAt);
    if (!last)
        return null;
    const resumable = last.kind === 'dnc' && ['cancelled', 'failed'].includes(last.state);
    return h('div', {class: 'last', data: {job: last.id, state: last.state}},
        h('span', {class: 'label'}, t('lastResult')),
        h('span', {class: 'state state-' + last.state}, stateText(last)),
        h('span', {class: 'what'}, jobWhat(last)),
        // A failure's reason stands in its alert above.
        last.state !== 'failed' && h('span', {class: 'summary'}, jobSummary(last)),
        h('span', {class: 'time'}, when(last.endedAt)),
        resumable && can('operator') && button(t('resume'), 'resume', () => startDnc(m, {
            file: last.request.file, resume: true, job: last}), 'small'));
}

function machineCard(m, wide) {
    const jobs = jobsOf(m.name);
    return h('section', {class: wide ? 'card wide' : 'card', data: {machine: m.name}},
        h('header', {class: 'card-head'},
            h('a', {class: 'name', href: '#/machine/' + encodeURIComponent(m.name)}, m.name),
            h('span', {class: 'model'}, m.model),
            linkBadge(m)),
        alertsOf(m, jobs),
        runningPart(m, jobs),
        queuePart(jobs),
        lastPart(m, jobs),
        can('operator') && h('div', {class: 'actions'},
            button(t('sendFiles'), 'send', () => sendPrograms(m)),
            button(t('dncSend'), 'dnc', () => startDnc(m, {}))));
}

// ---- actions

function notice(text, kind) {
    const box = document.getElementById('notices');
    const item = h('div', {class: 'notice ' + (kind || 'error'), role: 'status'}, text,
        h('button', {type: 'button', class: 'small', on: {click: () => item.remove()}}, '×'));
    box.append(item);
    if (kind === 'info')
        setTimeout(() => item.remove(), 6000);
}

async function acting(work) {
    try {
        return await work();
    } catch (e) {
        notice(e.message);
        return null;
    }
}

async function queueJob(m, request) {
    const job = await acting(() => api('POST', 'machines/' + encodeURIComponent(m.name) + '/jobs',
                                       request));
    if (job) {
        keepJob(job);
        changed(m.name);
    }
    return job;
}

function confirmDialog(text, ok) {
    return modal((finish) => h('form', {method: 'dialog', class: 'confirm'},
        h('p', {}, text),
        h('div', {class: 'buttons'},
            h('button', {type: 'button', data: {action: 'no'}, on: {click: () => finish(false)}},
              t('no')),
            h('button', {type: 'button', class: 'danger', data: {action: 'yes'},
                         on: {click: () => finish(true)}}, ok))));
}

async function cancelJob(shown) {
    const job = state.jobs.get(shown.id) || shown;
    if (job.state === 'running') {
        const text = job.kind === 'dnc' ? t('stopDncDangerous') : t('cancelRunning', jobWhat(job));
        if (!await confirmDialog(text, t('yes')))
            return;
    }
    const done = await acting(() => api('POST', 'jobs/' + job.id + '/cancel'));
    if (done) {
        keepJob(done);
        changed(job.machine);
    }
}

async function folderPrograms(m) {
    return await acting(() => api('GET', 'machines/' + encodeURIComponent(m.name) + '/programs'))
        || [];
}

async function sendPrograms(m, chosen) {
    const programs = await folderPrograms(m);
    const request = await modal((finish) => {
        const boxes = programs.map((p) => h('input', {type: 'checkbox', value: p.name,
                                                       checked: p.name === chosen}));
        const to = h('input', {type: 'text', name: 'to', placeholder: '/', maxlength: 255});
        const overwrite = h('input', {type: 'checkbox', checked: true});
        return h('form', {class: 'send', on: {submit: (e) => {
            e.preventDefault();
            const files = boxes.filter((b) => b.checked).map((b) => b.value);
            if (!files.length)
                return notice(t('chooseAFile'));
            const r = {kind: 'put', files, overwrite: overwrite.checked};
            if (to.value.trim())
                r.to = to.value.trim();
            finish(r);
        }}},
            h('h2', {}, t('sendFilesTitle'), ' · ', m.name),
            h('p', {}, t('selectFiles')),
            programs.length
                ? h('div', {class: 'picker'}, programs.map((p, i) => h('label', {class: 'pick'},
                    boxes[i], h('span', {class: 'file'}, p.name),
                    h('span', {class: 'size'}, bytes(p.bytes)))))
                : h('p', {class: 'empty'}, t('noPrograms', m.folder)),
            h('label', {class: 'field'}, t('cncFolder'), to),
            h('label', {class: 'check'}, overwrite, t('overwriteOnCnc')),
            h('div', {class: 'buttons'},
                h('button', {type: 'button', on: {click: () => finish(null)}}, t('cancel')),
                h('button', {type: 'submit', class: 'primary', data: {action: 'queue'}},
                  t('send'))));
    });
    if (request)
        await queueJob(m, request);
}

// Starting a DNC run as Sorlet does: the start line, the restart preamble
// shown, and a start the program's state makes unsafe sent only once the
// operator has said the machine was checked.
async function startDnc(m, {file, resume, job}) {
    const programs = resume ? [] : await folderPrograms(m);
    const request = await modal((finish) => {
        const choose = h('select', {name: 'file'}, programs.map((p) => h('option', {
            value: p.name}, p.name)));
        if (file && !resume)
            choose.value = file;
        const line = h('input', {type: 'number', name: 'line', min: 1, value: 1, required: true});
        const of = h('span', {class: 'of'});
        const restore = h('input', {type: 'checkbox', name: 'restore', checked: true});
        const channel = h('select', {name: 'channel'},
            h('option', {value: 1}, t('channel1')), h('option', {value: 2}, t('channel2')));
        const plan = h('div', {class: 'plan'});
        const checked = h('input', {type: 'checkbox', name: 'checked'});
        const checkedRow = h('label', {class: 'check confirm-check', hidden: true}, checked,
                             t('checkedMachine'));
        const send = h('button', {type: 'submit', class: 'primary', data: {action: 'start'},
                                  disabled: true}, t('send'));
        let warnings = 0;
        let asked = 0;
        const allow = () => {
            send.disabled = !plan.dataset.ready || (warnings > 0 && !checked.checked);
        };
        checked.addEventListener('change', allow);
        const program = () => (resume ? file : choose.value);
        const replan = async () => {
            const mine = ++asked;
            delete plan.dataset.ready;
            allow();
            if (!program()) {
                replace(plan, h('p', {class: 'empty'}, t('noPrograms', m.folder)));
                return;
            }
            replace(plan, h('p', {class: 'busy'}, t('readingProgram')));
            const fields = {file: program(), lang};
            if (resume)
                fields.resume = 'last';
            else
                Object.assign(fields, {fromLine: line.value || 1, restore: restore.checked});
            let p;
            try {
                p = await api('GET', 'machines/' + encodeURIComponent(m.name) + '/dnc-plan' +
                              query(fields));
            } catch (e) {
                if (mine === asked)
                    replace(plan, h('p', {class: 'alert alert-failed'}, e.message));
                return;
            }
            if (mine !== asked)
                return;
            of.textContent = t('ofLines', count(p.lines));
            warnings = p.warnings.length;
            checked.checked = false;
            checkedRow.hidden = warnings === 0;
            replace(plan,
                resume && h('p', {}, t('resuming', when(job && job.startedAt),
                                       count(p.startLine - 1))),
                h('p', {class: 'start', data: {start: p.startLine}},
                  t('startAt', count(p.startLine), count(p.lines))),
                p.preamble.length ? [
                    h('p', {class: 'hint'}, t('preambleHint')),
                    h('table', {class: 'preamble'},
                        h('thead', {}, h('tr', {}, h('th', {}, t('block')),
                                                 h('th', {}, t('restores')))),
                        h('tbody', {}, p.preamble.map((l) => h('tr', {},
                            h('td', {class: 'code'}, l.code), h('td', {}, l.restores)))))]
                    : null,
                warnings ? h('div', {class: 'warnings', role: 'alert'},
                    h('strong', {}, t('warnings')),
                    h('ul', {}, p.warnings.map((w) => h('li', {}, w.warning)))) : null);
            plan.dataset.ready = '1';
            allow();
        };
        for (const input of [choose, line, restore])
            input.addEventListener('change', replan);
        replan();
        return h('form', {class: 'dnc', on: {submit: (e) => {
            e.preventDefault();
            if (send.disabled)
                return;
            const r = {kind: 'dnc', file: program(), channel: Number(channel.value),
                       despiteWarnings: warnings > 0 && checked.checked};
            if (resume)
                r.resume = 'last';
            else
                Object.assign(r, {fromLine: Number(line.value) || 1, restore: restore.checked});
            finish(r);
        }}},
            h('h2', {}, resume ? t('resumeTitle') : t('dncTitle'), ' · ', m.name),
            resume ? h('p', {class: 'file'}, file)
                : [h('label', {class: 'field'}, t('partProgram'), choose),
                   h('div', {class: 'field-row'},
                       h('label', {class: 'field'}, t('startAtLine'), line), of),
                   h('label', {class: 'check'}, restore, t('restore'))],
            // A serial-modem CNC takes its DNC lines on its one line.
            !m.link.modem && h('label', {class: 'field'}, t('channel'), channel),
            plan,
            checkedRow,
            h('div', {class: 'buttons'},
                h('button', {type: 'button', on: {click: () => finish(null)}}, t('cancel')),
                send));
    });
    if (request)
        await queueJob(m, request);
}

// ---- the views

function header() {
    return h('header', {class: 'top'},
        h('a', {class: 'title', href: '#/'}, t('title')),
        h('nav', {},
            h('a', {href: '#/'}, t('allMachines')),
            can('admin') && h('a', {href: '#/admin', data: {action: 'admin'}}, t('machinesAdmin'))),
        h('span', {id: 'live', class: state.live ? 'live on' : 'live off'},
          state.live ? t('live') : t('reconnecting')),
        h('span', {class: 'who'}, state.label + ' · ' + t('role_' + state.role)),
        h('button', {type: 'button', class: 'small', on: {click: () => signOut()}}, t('signOut')));
}

function overview(main) {
    const summary = h('p', {class: 'summary'});
    const grid = h('div', {class: 'grid'});
    const draw = () => {
        const machines = [...state.machines.values()].sort((a, b) => a.name.localeCompare(b.name));
        const running = machines.filter((m) => m.state && m.state.running).length;
        const cards = machines.map((m) => machineCard(m, false));
        const alerts = cards.filter((c) => c.querySelector('.alert')).length;
        summary.textContent = t('shopSummary', count(machines.length), count(running),
                                count(alerts));
        update(grid, machines.length ? cards : h('p', {class: 'empty'}, t('noMachines')));
    };
    replace(main, summary, grid);
    draw();
    return {
        update(names, whole) {
            if (whole)
                return draw();
            for (const name of names) {
                const m = state.machines.get(name);
                const old = [...grid.children].find((c) => c.dataset.machine === name);
                if (m && old)
                    morph(old, machineCard(m, false));
            }
            const machines = [...state.machines.values()];
            const running = machines.filter((m) => m.state && m.state.running).length;
            summary.textContent = t('shopSummary', count(machines.length), count(running),
                                    count(grid.querySelectorAll('.card .alert').length));
        },
    };
}

function table(headings, rows, cls) {
    return h('div', {class: 'table-wrap'}, h('table', {class: cls || ''},
        h('thead', {}, h('tr', {}, headings.map((x) => h('th', {}, x)))),
        h('tbody', {}, rows)));
}

function section(title, cls, ...content) {
    return h('section', {class: 'panel ' + cls}, h('h2', {}, title), content);
}

function machinePage(main, name) {
    const top = h('div', {class: 'machine-top'});
    const history = h('div', {});
    const programs = h('div', {});
    const onCnc = h('div', {});
    const journal = h('div', {});
    const versions = h('section', {class: 'panel versions', hidden: true});
    let older = []; // jobs read with "more", older than the ones kept
    let noMore = false;

    const drawTop = () => {
        const m = state.machines.get(name);
        if (!m)
            return replace(top, h('p', {class: 'alert alert-failed'}, t('noSuchMachine', name)));
        update(top, machineCard(m, true),
            can('admin') && h('div', {class: 'actions'},
                button(t('editMachine'), 'edit', () => { location.hash = '#/admin/edit/' +
                    encodeURIComponent(name); })));
    };
    const drawHistory = () => {
        const seen = new Set();
        const jobs = [...jobsOf(name), ...older].filter((j) => !seen.has(j.id) && seen.add(j.id));
        update(history, jobs.length ? table(
            ['#', t('job'), t('state'), t('by'), t('queuedAt'), t('endedAt'), t('result')],
            jobs.map((j) => h('tr', {data: {job: j.id, state: j.state}},
                h('td', {}, j.id), h('td', {class: 'what'}, jobWhat(j)),
                h('td', {}, h('span', {class: 'state state-' + j.state}, stateText(j))),
                h('td', {}, j.by), h('td', {}, when(j.createdAt)), h('td', {}, when(j.endedAt)),
                h('td', {class: 'summary'}, j.state === 'running' ? progressOf(j) : jobSummary(j),
                  can('operator') && !j.endedAt &&
                      button(j.kind === 'dnc' && j.state === 'running' ? t('stopDnc') : t('cancel'),
                             'cancel', () => cancelJob(j), 'small')))))
            : h('p', {class: 'empty'}, t('noJobs')),
            !noMore && jobs.length >= 30 && button(t('more'), 'more', async () => {
                const before = Math.min(...jobs.map((j) => j.id));
                const more = await acting(() => api('GET', 'jobs' + query({machine: name, before,
                                                                           limit: 50}))) || [];
                noMore = more.length < 50;
                older = older.concat(more);
                drawHistory();
            }, 'small'));
    };
    const drawPrograms = async () => {
        const m = state.machines.get(name);
        if (!m)
            return;
        const list = await folderPrograms(m);
        replace(programs, list.length ? table([t('fileName'), t('size'), t('modified'), ''],
            list.map((p) => h('tr', {data: {file: p.name}},
                h('td', {class: 'file'}, p.name), h('td', {class: 'num'}, bytes(p.bytes)),
                h('td', {}, when(p.modified)),
                h('td', {}, h('div', {class: 'row-actions'},
                    can('operator') && button(t('send'), 'send', () => sendPrograms(m, p.name),
                                              'small'),
                    can('operator') && button(t('kind_dnc'), 'dnc', () => startDnc(m, {
                        file: p.name}), 'small'),
                    button(t('versions'), 'versions', () => showVersions(p.name), 'small'))))))
            : h('p', {class: 'empty'}, t('noPrograms', m.folder)));
    };
    const drawOnCnc = () => {
        const m = state.machines.get(name);
        if (!m)
            return;
        const jobs = jobsOf(name).filter((j) => j.kind === 'list');
        const listed = jobs.find((j) => j.state === 'done' && Array.isArray(j.result));
        const reading = jobs.find((j) => !j.endedAt);
        update(onCnc,
            listed ? [h('p', {class: 'hint'}, t('listedAt', when(listed.endedAt))),
                      table([t('partProgram'), t('size')], listed.result.map((f) => h('tr', {
                          data: {file: f.name}},
                          h('td', {class: 'file'}, f.name + (f.directory ? '/' : '')),
                          h('td', {class: 'num'}, f.directory ? '' : bytes(f.size || 0)))))]
                : h('p', {class: 'empty'}, t('notListed')),
            reading ? h('p', {class: 'busy'}, t('listing'))
                : can('operator') && button(t('readList'), 'list', () => queueJob(m, {
                    kind: 'list'}), 'small'));
    };
    const drawJournal = () => {
        const file = h('input', {type: 'search', name: 'file', placeholder: t('fileName')});
        const result = h('select', {name: 'result'},
            ['', 'ok', 'failed', 'cancelled', 'skipped'].map((r) => h('option', {value: r},
                r ? t('journal_' + r) : t('allResults'))));
        const since = h('input', {type: 'datetime-local', name: 'since'});
        const rows = h('div', {});
        const read = async () => {
            const fields = {machine: name, file: file.value, result: result.value, limit: 200};
            if (since.value)
                fields.since = since.value.replace('T', ' ') + (since.value.length === 16
                    ? ':00' : '');
            const lines = await acting(() => api('GET', 'journal' + query(fields)));
            if (!lines)
                return;
            replace(rows, lines.length ? table(
                [t('time'), t('direction'), t('fileName'), t('size'), 'CRC-32', t('result')],
                lines.map((l) => h('tr', {data: {result: l.result}},
                    h('td', {}, l.time), h('td', {}, t('dir_' + l.direction)),
                    h('td', {class: 'file'}, journalFile(l)),
                    h('td', {class: 'num'}, bytes(l.bytes)),
                    h('td', {class: 'code'}, l.crc32),
                    h('td', {}, h('span', {class: 'state journal-' + l.result},
                                  t('journal_' + l.result))))))
                : h('p', {class: 'empty'}, t('noJournal')));
        };
        for (const input of [file, result, since])
            input.addEventListener('change', read);
        replace(journal, h('form', {class: 'filters', on: {submit: (e) => {
            e.preventDefault();
            read();
        }}}, h('label', {}, t('fileName'), file), h('label', {}, t('result'), result),
            h('label', {}, t('sinceField'), since),
            h('button', {type: 'submit', class: 'small'}, t('show'))), rows);
        read();
    };

    const showVersions = async (file) => {
        const m = state.machines.get(name);
        const list = await acting(() => api('GET', 'machines/' + encodeURIComponent(name) +
                                            '/versions' + query({file}))) || [];
        versions.hidden = false;
        const diff = h('div', {class: 'diff-area'});
        const rows = [{number: 0, time: t('now'), origin: '', bytes: null}, ...list.reverse()];
        const radio = (side, n, on) => h('input', {type: 'radio', name: 'side-' + side,
                                                   value: n, checked: on});
        replace(versions, h('h2', {}, t('versionsOf', file)),
            list.length ? [
                table([t('version'), t('time'), t('origin'), t('sizeBytes'), 'A', 'B'],
                    rows.map((v, i) => h('tr', {data: {version: v.number}},
                        h('td', {}, v.number ? v.number : t('nowVersion', file)),
                        h('td', {}, v.number ? v.time : ''),
                        h('td', {}, v.origin ? t('origin_' + v.origin) : ''),
                        h('td', {class: 'num'}, v.bytes === null ? '' : count(v.bytes)),
                        h('td', {}, radio('a', v.number, i === 1)),
                        h('td', {}, radio('b', v.number, i === 0))))),
                h('div', {class: 'actions'}, button(t('compare'), 'compare', async () => {
                    const a = versions.querySelector('input[name=side-a]:checked').value;
                    const b = versions.querySelector('input[name=side-b]:checked').value;
                    replace(diff, h('p', {class: 'busy'}, t('comparing')));
                    const d = await acting(() => api('GET', 'machines/' + encodeURIComponent(
                        name) + '/compare' + query({file, a, b})));
                    replace(diff, d ? diffView(d) : null);
                }))]
                : h('p', {class: 'empty'}, t('noVersions', file)),
            diff,
            m && null);
        versions.scrollIntoView({block: 'start'});
    };

    replace(main, top,
        h('div', {class: 'columns'},
            section(t('queueAndHistory'), 'history', history),
            section(t('partProgramsFolder'), 'programs', programs),
            section(t('programsOnCnc'), 'on-cnc', onCnc),
            section(t('journal'), 'journal', journal)),
        versions);
    drawTop();
    drawHistory();
    drawPrograms();
    drawOnCnc();
    drawJournal();
    return {
        update(names, whole) {
            if (!whole && !names.includes(name))
                return;
            drawTop();
            drawHistory();
            drawOnCnc();
        },
    };
}

// Two versions side by side: the changed runs with three lines around them.
function diffView(d) {
    const a = d.a.lines;
    const b = d.b.lines;
    const label = (side) => (side.version ? t('versionLabel', side.version, side.time)
                                          : t('nowVersion', d.file));
    let changedLines = 0;
    let added = 0;
    let removed = 0;
    for (const [, ac, , bc] of d.hunks) {
        const paired = Math.min(ac, bc);
        changedLines += paired;
        added += bc - paired;
        removed += ac - paired;
    }
    const head = [h('colgroup', {}, h('col', {class: 'n'}), h('col', {}), h('col', {class: 'n'}),
                    h('col', {})),
                  h('thead', {}, h('tr', {}, h('th', {colspan: 2}, label(d.a)),
                                         h('th', {colspan: 2}, label(d.b))))];
    if (!d.hunks.length)
        return [h('p', {class: 'identical'}, t('identical')), h('table', {class: 'diff'}, head)];
    const parts = [];
    if (changedLines)
        parts.push(changedLines === 1 ? t('oneLineChanged')
                                      : t('linesChanged', count(changedLines)));
    if (added)
        parts.push(t('added', count(added)));
    if (removed)
        parts.push(t('removed', count(removed)));
    const what = parts.join(t('listSeparator'));
    const summary = d.hunks.length === 1 ? t('oneDifference', what)
        : t('differences', count(d.hunks.length), what);

    const rows = [];
    const context = 3;
    const limit = 4000;
    const same = (i, j) => h('tr', {class: 'same'},
        h('td', {class: 'n'}, i + 1), h('td', {class: 'code'}, a[i]),
        h('td', {class: 'n'}, j + 1), h('td', {class: 'code'}, b[j]));
    let ai = 0;
    let bi = 0;
    const gap = (toA, first, last) => {
        const n = toA - ai;
        const keepStart = first ? 0 : Math.min(context, n);
        const keepEnd = last ? 0 : Math.min(context, n - keepStart);
        for (let k = 0; k < keepStart; ++k)
            rows.push(same(ai + k, bi + k));
        if (n - keepStart - keepEnd > 0)
            rows.push(h('tr', {class: 'skip'}, h('td', {colspan: 4},
                t('unchangedLines', count(n - keepStart - keepEnd)))));
        for (let k = n - keepEnd; k < n; ++k)
            rows.push(same(ai + k, bi + k));
    };
    d.hunks.forEach(([as, ac, bs, bc], index) => {
        if (rows.length > limit)
            return;
        gap(as, index === 0, false);
        for (let k = 0; k < Math.max(ac, bc); ++k) {
            const left = k < ac ? a[as + k] : null;
            const right = k < bc ? b[bs + k] : null;
            const pair = left !== null && right !== null;
            rows.push(h('tr', {class: pair ? 'changed' : left !== null ? 'removed' : 'added'},
                h('td', {class: 'n'}, left !== null ? as + k + 1 : ''),
                h('td', {class: 'code old'}, pair ? marked(left, right, true) : left),
                h('td', {class: 'n'}, right !== null ? bs + k + 1 : ''),
                h('td', {class: 'code new'}, pair ? marked(right, left, false) : right)));
        }
        ai = as + ac;
        bi = bs + bc;
    });
    if (rows.length <= limit)
        gap(a.length, false, true);
    else
        rows.push(h('tr', {class: 'skip'}, h('td', {colspan: 4}, t('diffTooLong'))));
    return [h('p', {class: 'diff-summary'}, summary),
            d.cut && h('p', {class: 'hint'}, t('diffCut', count(d.cutAt + 1))),
            h('div', {class: 'table-wrap'}, h('table', {class: 'diff'}, head,
                                               h('tbody', {}, rows)))];
}

// A changed line with its changed middle marked.
function marked(line, other, old) {
    let start = 0;
    while (start < line.length && start < other.length && line[start] === other[start])
        ++start;
    let end = 0;
    while (end < line.length - start && end < other.length - start &&
           line[line.length - 1 - end] === other[other.length - 1 - end])
        ++end;
    return [line.slice(0, start),
            h('mark', {class: old ? 'del' : 'ins'}, line.slice(start, line.length - end)),
            line.slice(line.length - end)];
}

// A journal line's file: its local name, and the CNC's where that differs.
function journalFile(l) {
    const local = (l.local || '').split('/').pop();
    return !l.cncName || l.cncName === local ? local : local + ' → ' + l.cncName;
}

const linkKinds = ['udp', 'tcp', 'serial'];

async function adminPage(main, editing) {
    if (!can('admin'))
        return replace(main, h('p', {class: 'alert alert-failed'}, t('adminOnly')));
    const models = await acting(() => api('GET', 'models')) || [];
    const list = h('div', {});
    const form = h('div', {});
    const drawList = () => {
        const machines = [...state.machines.values()].sort((a, b) => a.name.localeCompare(b.name));
        replace(list, table([t('machine'), t('field_model'), t('connection'), t('folder'), ''],
            machines.map((m) => h('tr', {data: {machine: m.name}},
                h('td', {class: 'name'}, m.name), h('td', {}, m.model),
                h('td', {}, linkText(m.link)), h('td', {class: 'file'}, m.folder),
                h('td', {}, h('div', {class: 'row-actions'}, button(t('edit'), 'edit', () => {
                    location.hash = '#/admin/edit/' + encodeURIComponent(m.name);
                }, 'small')))))),
            h('div', {class: 'actions'}, button(t('addMachine'), 'add', () => {
                location.hash = '#/admin/new';
            })));
    };
    const drawForm = () => {
        if (editing === undefined)
            return replace(form);
        const old = editing ? state.machines.get(editing) : null;
        if (editing && !old)
            return replace(form, h('p', {class: 'alert alert-failed'},
                                   t('noSuchMachine', editing)));
        const link = old ? old.link : {kind: 'udp', node: 100, timeoutMs: 3000, port: 6000,
                                       baud: 115200, area: 1};
        const field = (key, input) => h('label', {class: 'field', data: {field: key}},
                                        t('field_' + key), input);
        const inputs = {
            name: h('input', {name: 'name', required: true, maxlength: 64,
                              pattern: '[A-Za-z0-9._\\-]+', value: old ? old.name : ''}),
            model: models.length
                ? h('select', {name: 'model'}, models.map((x) => h('option', {value: x}, x)))
                : h('input', {name: 'model', required: true}),
            folder: h('input', {name: 'folder', required: true, value: old ? old.folder : ''}),
            kind: h('select', {name: 'kind'}, linkKinds.map((k) => h('option', {value: k},
                                                                     t('linkKind_' + k)))),
            host: h('input', {name: 'host', value: link.host || ''}),
            port: h('input', {name: 'port', type: 'number', min: 1, max: 65535,
                              value: link.port || 6000}),
            serial: h('input', {name: 'serial', value: link.serial || ''}),
            baud: h('select', {name: 'baud'}, [300, 600, 1200, 2400, 4800, 9600, 19200, 38400,
                57600, 115200, 230400].map((x) => h('option', {value: x}, x))),
            modem: h('input', {name: 'modem', type: 'checkbox', checked: !!link.modem}),
            area: h('input', {name: 'area', type: 'number', min: 1, max: 255,
                              value: link.area || 1}),
            node: h('input', {name: 'node', type: 'number', min: 0, max: 255,
                              value: link.node ?? 100}),
            timeoutMs: h('input', {name: 'timeoutMs', type: 'number', min: 100, max: 600000,
                                   value: link.timeoutMs || 3000}),
        };
        inputs.model.value = old ? old.model : (models[0] || '');
        inputs.kind.value = link.kind;
        inputs.baud.value = String(link.baud || 115200);
        const network = h('div', {class: 'field-row'}, field('host', inputs.host),
                          field('port', inputs.port));
        const serial = h('div', {class: 'field-row'}, field('serial', inputs.serial),
                         field('baud', inputs.baud),
                         h('label', {class: 'check'}, inputs.modem, t('field_modem')),
                         field('area', inputs.area));
        const showKind = () => {
            network.hidden = inputs.kind.value === 'serial';
            serial.hidden = inputs.kind.value !== 'serial';
        };
        inputs.kind.addEventListener('change', showKind);
        showKind();
        const save = async (e) => {
            e.preventDefault();
            const kind = inputs.kind.value;
            const l = {kind, node: Number(inputs.node.value),
                       timeoutMs: Number(inputs.timeoutMs.value)};
            if (kind === 'serial')
                Object.assign(l, {serial: inputs.serial.value, baud: Number(inputs.baud.value),
                                  modem: inputs.modem.checked, area: Number(inputs.area.value)});
            else
                Object.assign(l, {host: inputs.host.value, port: Number(inputs.port.value)});
            const body = {name: inputs.name.value, model: inputs.model.value,
                          folder: inputs.folder.value, link: l};
            const saved = await acting(() => (old
                ? api('PUT', 'machines/' + encodeURIComponent(old.name), body)
                : api('POST', 'machines', body)));
            if (!saved)
                return;
            if (old && old.name !== saved.name)
                state.machines.delete(old.name);
            state.machines.set(saved.name, saved);
            notice(t('machineSaved', saved.name), 'info');
            location.hash = '#/admin';
        };
        const remove = async () => {
            if (!await confirmDialog(t('removeMachineAsk', old.name), t('removeMachine')))
                return;
            if (await acting(() => api('DELETE', 'machines/' + encodeURIComponent(old.name)))) {
                state.machines.delete(old.name);
                location.hash = '#/admin';
            }
        };
        replace(form, h('form', {class: 'machine-form', on: {submit: save}},
            h('h2', {}, old ? t('editMachine') + ' · ' + old.name : t('addMachine')),
            field('name', inputs.name), field('model', inputs.model),
            field('folder', inputs.folder), field('kind', inputs.kind), network, serial,
            h('div', {class: 'field-row'}, field('node', inputs.node),
              field('timeoutMs', inputs.timeoutMs)),
            h('div', {class: 'buttons'},
                old && button(t('removeMachine'), 'remove', remove, 'danger'),
                h('button', {type: 'button', on: {click: () => { location.hash = '#/admin'; }}},
                  t('cancel')),
                h('button', {type: 'submit', class: 'primary', data: {action: 'save'}},
                  t('save')))));
    };
    replace(main, section(t('machinesAdmin'), 'admin', list), form);
    drawList();
    drawForm();
    return {
        update(names, whole) {
            if (whole)
                drawList();
        },
    };
}

function linkText(l) {
    if (l.kind === 'serial')
        return 'serial ' + l.serial + ', ' + l.baud + (l.modem ? ', modem' : '');
    return l.kind + ' ' + l.host + ':' + l.port;
}

// ---- start, sign-in and routes

async function route() {
    const main = document.getElementById('main');
    const hash = decodeURIComponent(location.hash.replace(/^#\/?/, ''));
    const [page, ...rest] = hash.split('/');
    view = null;
    for (const dialog of document.querySelectorAll('dialog'))
        dialog.close();
    if (page === 'machine' && rest.length)
        view = machinePage(main, rest.join('/'));
    else if (page === 'admin')
        view = await adminPage(main, rest[0] === 'new' ? '' : rest[0] === 'edit'
            ? rest.slice(1).join('/') : undefined);
    else
        view = overview(main);
    window.scrollTo(0, 0);
}

function signOut(why) {
    setToken('');
    if (stream)
        stream.abort();
    stream = null;
    signIn(why);
}

function signIn(why) {
    const app = document.getElementById('app');
    const input = h('input', {type: 'password', name: 'token', autocomplete: 'off',
                              required: true, autofocus: true});
    const error = h('p', {class: 'error'}, why || '');
    replace(app, h('form', {class: 'sign-in', on: {submit: async (e) => {
        e.preventDefault();
        setToken(input.value.trim());
        try {
            await start();
        } catch (err) {
            setToken('');
            error.textContent = err instanceof ApiError && err.status === 401
                ? t('tokenRefused') : err.message;
        }
    }}},
        h('h1', {}, t('title')),
        h('label', {class: 'field'}, t('token'), input),
        h('p', {class: 'hint'}, t('tokenHint')),
        error,
        h('button', {type: 'submit', class: 'primary', data: {action: 'sign-in'}}, t('signIn'))));
}

async function start() {
    const who = await api('GET', 'whoami');
    state.role = who.role;
    state.label = who.label;
    await loadShop();
    const app = document.getElementById('app');
    replace(app, header(), h('div', {id: 'notices'}), h('main', {id: 'main'}));
    document.body.dataset.role = state.role;
    await route();
    followEvents();
}

async function main() {
    await loadTexts();
    document.title = t('title');
    window.addEventListener('hashchange', () => {
        if (document.getElementById('main'))
            route();
    });
    if (!token())
        return signIn();
    try {
        await start();
    } catch (e) {
        if (e instanceof ApiError && e.status === 401)
            signOut(t('tokenRefused'));
        else
            signIn(e.message);
    }
}

main();
