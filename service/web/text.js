// The page's words in the browser's language (Simplified Chinese or English),
// from strings.json; where a text means what one of Lanvoy's or Sorlet's
// does, it is that text ("from" names it), so the shop reads one vocabulary.

let table = {};
export let lang = 'en';

export async function loadTexts() {
    const wanted = navigator.languages && navigator.languages.length
        ? navigator.languages : [navigator.language || 'en'];
    lang = wanted.find((l) => /^(zh|en)\b/i.test(l)) || 'en';
    lang = lang.toLowerCase().startsWith('zh') ? 'zh' : 'en';
    document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
    const response = await fetch('strings.json', {cache: 'no-store'});
    table = await response.json();
}

// The text of `key`, with %s and %d filled in order, %1, %2 ... by number.
export function t(key, ...args) {
    const entry = table[key];
    let text = entry ? entry[lang] : '???';
    let next = 0;
    text = text.replace(/%(\d|s|d)/g, (_, which) => {
        const value = /\d/.test(which) ? args[Number(which) - 1] : args[next++];
        return value === undefined ? '' : String(value);
    });
    return text;
}

const number = () => new Intl.NumberFormat(lang === 'zh' ? 'zh-CN' : 'en');

export function count(n) {
    return number().format(n);
}

export function bytes(n) {
    if (n < 1024)
        return t('bytes', count(n));
    if (n < 1024 * 1024)
        return (n / 1024).toFixed(1) + ' KB';
    return (n / 1024 / 1024).toFixed(2) + ' MB';
}

function pad(n) {
    return String(n).padStart(2, '0');
}

// A time of the service (seconds since 1970): the clock time today, with the
// date before it on another day.
export function when(seconds) {
    if (!seconds)
        return '';
    const d = new Date(seconds * 1000);
    const clock = pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
    const today = new Date();
    if (d.toDateString() === today.toDateString())
        return clock;
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + clock;
}

export function duration(seconds) {
    const s = Math.max(0, Math.round(seconds));
    const hours = Math.floor(s / 3600);
    return hours + ':' + pad(Math.floor((s % 3600) / 60)) + ':' + pad(s % 60);
}
