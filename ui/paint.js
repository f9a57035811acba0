// Writes that leave an unchanged part of a page alone. The pages repaint
// after every report of the program and at every game poll, nearly always
// with the same content; a write of the same text, attribute or children
// still costs the page a new style, layout and redraw.

// An element's text, only when it differs.
export function setText(el, value) {
  const s = String(value);
  if (el.textContent !== s) el.textContent = s;
}

// One of its data attributes, only when it differs.
export function setData(el, key, value) {
  const s = String(value);
  if (el.dataset[key] !== s) el.dataset[key] = s;
}

// One of its properties (title, hidden, disabled, open, value …), only when it differs.
export function setProp(el, name, value) {
  if (el[name] !== value) el[name] = value;
}

// A select's options, one per [value, label] pair, in place of its old ones.
export function setOptions(select, items) {
  select.replaceChildren();
  for (const [value, label] of items) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = label;
    select.append(option);
  }
}

// The key each element was last filled for.
const filledFor = new WeakMap();

// Fills an element by fill() only when `key` (a text that tells everything
// the filling shows) differs from the key it was last filled for. Answers
// whether it filled.
export function fillOnChange(el, key, fill) {
  if (filledFor.get(el) === key) return false;
  filledFor.set(el, key);
  fill();
  return true;
}
