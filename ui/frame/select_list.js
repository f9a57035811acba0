// The drop-down lists of the page's selects, drawn by the page. Left to the
// web engine, a select's list is a desktop popup at the desktop's own size,
// which the window scale (a CSS zoom of the page) never reaches: at 150 %
// every list stayed at 100 %. The select itself stays the control (its
// value, its change event, its keyboard use while closed); only the list it
// opens is the page's own, placed under it in the page and zoomed with it.

let open = null; // { select, list, items, active }

function optionsOf(select) {
  return [...select.options];
}

function mark(i) {
  if (!open) return;
  open.active = Math.max(0, Math.min(open.items.length - 1, i));
  open.items.forEach((li, j) => li.classList.toggle('active', j === open.active));
  const li = open.items[open.active];
  if (li && typeof li.scrollIntoView === 'function') li.scrollIntoView({ block: 'nearest' });
}

export function closeList(refocus) {
  if (!open) return;
  const { select, list } = open;
  open = null;
  list.remove();
  select.removeAttribute('aria-expanded');
  if (refocus) select.focus();
}

function choose(i) {
  if (!open) return;
  const { select } = open;
  const option = optionsOf(select)[i];
  closeList(true);
  if (!option || option.disabled || select.value === option.value) return;
  select.value = option.value;
  select.dispatchEvent(new Event('input', { bubbles: true }));
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

function openList(select) {
  closeList(false);
  const host = select.parentElement;
  if (!host) return;
  // The list lies under the select within its parent, so it takes the
  // page's zoom and scrolls with it, whatever the engine measures in.
  if (getComputedStyle(host).position === 'static') host.style.position = 'relative';
  const list = document.createElement('ul');
  list.className = 'select-list';
  list.setAttribute('role', 'listbox');
  const items = optionsOf(select).map((o, i) => {
    const li = document.createElement('li');
    li.setAttribute('role', 'option');
    li.textContent = o.textContent;
    li.dataset.i = String(i);
    li.setAttribute('aria-selected', String(o.selected));
    if (o.disabled) li.setAttribute('aria-disabled', 'true');
    return li;
  });
  list.append(...items);
  list.style.left = `${select.offsetLeft}px`;
  list.style.top = `${select.offsetTop + select.offsetHeight}px`;
  list.style.minWidth = `${select.offsetWidth}px`;
  host.append(list);
  select.setAttribute('aria-expanded', 'true');
  open = { select, list, items, active: 0 };
  mark(Math.max(0, items.findIndex((li) => li.getAttribute('aria-selected') === 'true')));
  if (typeof list.scrollIntoView === 'function') list.scrollIntoView({ block: 'nearest' });
}

const plain = (select) => select instanceof HTMLSelectElement && !select.multiple && !(select.size > 1);

// Wires every select of the document, now and later (one set of listeners).
export function wireSelectLists(doc = document) {
  doc.addEventListener(
    'mousedown',
    (ev) => {
      if (ev.button !== 0) return;
      if (open && open.list.contains(ev.target)) {
        // The select keeps the focus while its list is used.
        ev.preventDefault();
        const li = ev.target.closest('li');
        if (li && li.getAttribute('aria-disabled') !== 'true') choose(Number(li.dataset.i));
        return;
      }
      const select = ev.target.closest && ev.target.closest('select');
      if (select && plain(select) && !select.disabled) {
        ev.preventDefault();
        if (open && open.select === select) closeList(true);
        else {
          select.focus();
          openList(select);
        }
        return;
      }
      if (open) closeList(false);
    },
    true,
  );
  doc.addEventListener(
    'keydown',
    (ev) => {
      if (open) {
        const keys = {
          ArrowDown: () => mark(open.active + 1),
          ArrowUp: () => mark(open.active - 1),
          Home: () => mark(0),
          End: () => mark(open.items.length - 1),
          Enter: () => choose(open.active),
          ' ': () => choose(open.active),
          Escape: () => closeList(true),
          Tab: () => closeList(false),
        };
        const act = keys[ev.key];
        if (!act) return;
        // The list's keys are its own: Escape closes the list, not the dialog.
        if (ev.key !== 'Tab') ev.preventDefault();
        ev.stopImmediatePropagation();
        act();
        return;
      }
      const select = ev.target;
      if (!(select instanceof HTMLSelectElement) || !plain(select) || select.disabled) return;
      if (ev.key === ' ' || ev.key === 'Enter' || ev.key === 'F4' || (ev.altKey && ev.key === 'ArrowDown')) {
        ev.preventDefault();
        ev.stopImmediatePropagation();
        openList(select);
      }
    },
    true,
  );
  // A list left open does not outlive what it belongs to.
  doc.addEventListener('focusout', (ev) => {
    if (open && ev.target === open.select && !(ev.relatedTarget && open.list.contains(ev.relatedTarget))) closeList(false);
  });
  window.addEventListener('resize', () => closeList(false));
}
