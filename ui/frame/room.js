// The room an element has, and the zoom it is drawn at, as the page's own
// layout measures them.
//
// Container queries would say the same in a style sheet, but under the
// page's zoom (a CSS zoom of the root, the window scale) the program's web
// engine measures the container in screen pixels rather than the page's
// own, so a bound met at 100 % is missed at 150 %. The width read here is
// in the page's pixels in every engine.

// Marks `el` with data-narrow while it is at most `most` pixels wide. The
// first mark comes with the first layout, before the first frame is drawn.
export function watchNarrow(el, most) {
  if (!el || typeof ResizeObserver !== 'function') return;
  new ResizeObserver(() => el.toggleAttribute('data-narrow', el.offsetWidth <= most)).observe(el);
}

// The product of the CSS zooms from the element up to the root: how many
// viewport pixels one of the element's own CSS pixels is.
export function effectiveZoom(el) {
  let zoom = 1;
  for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
    const z = parseFloat(getComputedStyle(node).zoom);
    if (Number.isFinite(z) && z > 0) zoom *= z;
  }
  return zoom;
}
