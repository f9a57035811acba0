// Small parts the routine page's scripts share: the number field and the
// switch, and the page's ways of writing times. Every outside text is set as
// text, never as markup.

import { roundClamp } from './editor-core.js';

export function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

// A number field with step 1: on change the value is rounded (halves up), a
// value that is not a number becomes the default, then it is kept within
// min..max, written back and only then passed on.
export function numberInput({ min, max, def, step = 1 }, value, onChange, disabled = false) {
  const input = el('input', 'rt-num');
  input.type = 'number';
  input.step = String(step);
  if (min !== undefined) input.min = String(min);
  if (max !== undefined) input.max = String(max);
  input.value = String(value ?? def);
  input.disabled = !!disabled;
  input.addEventListener('change', () => {
    const v = roundClamp(input.value, { min, max, def });
    input.value = String(v);
    onChange(v);
  });
  return input;
}

// A checkbox styled as a switch; a disabled one does not react.
export function toggle(state, disabled, onChange, alone = false) {
  const label = el('label', 'rt-switch' + (alone ? ' rt-switch--alone' : ''));
  const box = el('input');
  box.type = 'checkbox';
  box.checked = !!state;
  box.disabled = !!disabled;
  box.addEventListener('change', () => {
    if (box.disabled) return;
    onChange(box.checked);
  });
  label.append(box, el('span', 'rt-switch__track'));
  return label;
}

const locale = (lang) => (lang === 'en' ? 'en-GB' : 'ru-RU');

// The local time of day, hours and minutes.
export function hm(ms, lang) {
  return new Date(ms).toLocaleTimeString(locale(lang), { hour: '2-digit', minute: '2-digit' });
}

// The local date and time: the time alone for today, else the short weekday,
// day, short month and time.
export function when(ms, lang, now = Date.now()) {
  const d = new Date(ms);
  const today = new Date(now);
  if (d.toDateString() === today.toDateString()) return hm(ms, lang);
  const day = d.toLocaleDateString(locale(lang), { weekday: 'short', day: 'numeric', month: 'short' });
  return day + ' ' + hm(ms, lang);
}

// A duration in short form: days and hours, hours and minutes, minutes, or seconds.
export function span(ms, lang) {
  const en = lang === 'en';
  const s = Math.max(0, Math.round(Number(ms) / 1000) || 0);
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (d) return en ? `${d}d ${h}h` : `${d} д ${h} ч`;
  if (h) return en ? `${h}h ${m}m` : `${h} ч ${m} мин`;
  if (m) return en ? `${m} min` : `${m} мин`;
  return en ? `${s} s` : `${s} с`;
}
