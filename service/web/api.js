// The service's API as the page uses it: the token from the session's
// storage in the Authorization header of every request (never a cookie, never
// an address), and the live events read with a streaming fetch.

const tokenKey = 'lanvoyd.token';

export function token() {
    return sessionStorage.getItem(tokenKey) || '';
}

export function setToken(value) {
    if (value)
        sessionStorage.setItem(tokenKey, value);
    else
        sessionStorage.removeItem(tokenKey);
}

export class ApiError extends Error {
    constructor(status, message) {
        super(message);
        this.status = status;
    }
}

export async function api(method, path, body) {
    const headers = {Authorization: 'Bearer ' + token()};
    const init = {method, headers, cache: 'no-store', credentials: 'omit'};
    if (body !== undefined) {
        headers['Content-Type'] = 'application/json';
        init.body = JSON.stringify(body);
    }
    let response;
    try {
        response = await fetch('/api/v1/' + path, init);
    } catch (e) {
        throw new ApiError(0, e.message);
    }
    const data = await response.json().catch(() => null);
    if (!response.ok)
        throw new ApiError(response.status, (data && data.error) || response.statusText);
    return data;
}

// A query string of the fields that have a value.
export function query(fields) {
    const q = new URLSearchParams();
    for (const [key, value] of Object.entries(fields))
        if (value !== undefined && value !== null && value !== '')
            q.set(key, String(value));
    const text = q.toString();
    return text ? '?' + text : '';
}

// Reads the event stream until it ends or fails, calling onOpen once it is
// open (every event after that reaches onEvent) and onEvent(type, data) for
// each event. Resolves with the response's status (0: no answer).
export async function readEvents(onOpen, onEvent, signal) {
    let response;
    try {
        response = await fetch('/api/v1/events', {
            headers: {Authorization: 'Bearer ' + token()},
            cache: 'no-store',
            credentials: 'omit',
            signal,
        });
    } catch {
        return 0;
    }
    if (!response.ok || !response.body)
        return response.status;
    await onOpen();
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let pending = '';
    try {
        for (;;) {
            const {value, done} = await reader.read();
            if (done)
                break;
            pending += value;
            for (let end = pending.indexOf('\n\n'); end >= 0; end = pending.indexOf('\n\n')) {
                const block = pending.slice(0, end);
                pending = pending.slice(end + 2);
                let type = 'message';
                const data = [];
                for (const line of block.split('\n')) {
                    if (line.startsWith('event:'))
                        type = line.slice(6).trim();
                    else if (line.startsWith('data:'))
                        data.push(line.slice(5).replace(/^ /, ''));
                }
                if (!data.length)
                    continue; // a comment that keeps the link open
                let parsed;
                try {
                    parsed = JSON.parse(data.join('\n'));
                } catch {
                    continue;
                }
                onEvent(type, parsed);
            }
        }
    } catch {
        // the link dropped: the caller opens it again
    }
    return response.status;
}
