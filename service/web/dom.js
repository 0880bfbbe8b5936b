// Building the page: elements are made here and every piece of data goes in
// as a text node or an attribute, never as markup, so that a name holding
// "<script>" is shown as it is.

export function h(tag, props, ...children) {
    const el = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
        if (value === undefined || value === null || value === false)
            continue;
        if (key === 'class')
            el.className = value;
        else if (key === 'on')
            listen(el, value);
        else if (key === 'data')
            Object.assign(el.dataset, value);
        else if (key === 'value' || key === 'checked' || key === 'disabled')
            el[key] = value;
        else
            el.setAttribute(key, value === true ? '' : String(value));
    }
    append(el, children);
    return el;
}

function listen(el, handlers) {
    for (const [type, handler] of Object.entries(el.handlers || {}))
        el.removeEventListener(type, handler);
    el.handlers = handlers;
    for (const [type, handler] of Object.entries(handlers))
        el.addEventListener(type, handler);
}

// Makes `old` show what `fresh` shows, keeping the nodes that stay, so that
// a redraw many times a second neither loses a tap on a button nor the
// place a reader is at.
export function morph(old, fresh) {
    if (old.nodeType !== fresh.nodeType || old.nodeName !== fresh.nodeName ||
        (old.nodeType !== Node.ELEMENT_NODE && old.nodeType !== Node.TEXT_NODE) ||
        (old.nodeType === Node.ELEMENT_NODE && !same(old, fresh))) {
        old.replaceWith(fresh);
        return;
    }
    if (old.nodeType === Node.TEXT_NODE) {
        if (old.data !== fresh.data)
            old.data = fresh.data;
        return;
    }
    for (const a of [...old.attributes])
        if (!fresh.hasAttribute(a.name))
            old.removeAttribute(a.name);
    for (const a of fresh.attributes)
        if (old.getAttribute(a.name) !== a.value)
            old.setAttribute(a.name, a.value);
    if (old.handlers || fresh.handlers)
        listen(old, fresh.handlers || {});
    const had = [...old.childNodes];
    const has = [...fresh.childNodes];
    has.forEach((child, i) => (i < had.length ? morph(had[i], child) : old.append(child)));
    for (const child of had.slice(has.length))
        child.remove();
}

// Whether two elements are the same piece (its looks and its data aside):
// one that is another now is drawn anew, never turned into the other.
function same(a, b) {
    return ['class', 'data-action', 'data-job', 'data-machine', 'data-file', 'name']
        .every((key) => a.getAttribute(key) === b.getAttribute(key));
}

// `el` with the children given, changed in place.
export function update(el, ...children) {
    const fresh = el.cloneNode(false);
    append(fresh, children);
    morph(el, fresh);
    return el;
}

export function append(el, children) {
    for (const child of children.flat(Infinity)) {
        if (child === null || child === undefined || child === false)
            continue;
        el.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return el;
}

export function replace(el, ...children) {
    el.replaceChildren();
    return append(el, children);
}

// A modal dialog; resolves with what `finish` is called with, or null when
// it is closed otherwise (Escape).
export function modal(build) {
    return new Promise((resolve) => {
        const dialog = h('dialog', {class: 'dialog'});
        let result = null;
        const finish = (value) => {
            result = value;
            dialog.close();
        };
        dialog.addEventListener('close', () => {
            dialog.remove();
            resolve(result);
        });
        append(dialog, [build(finish, dialog)]);
        document.body.append(dialog);
        dialog.showModal();
    });
}
