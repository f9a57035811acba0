// The site view's host: the native view "optimizer" lies exactly over the
// box #sitebox of the optimizer section. This keeps it there: the box's
// rectangle goes to the program at most once per animation frame and only
// when it changed, an open request always carries the rectangle (so the
// view is placed before it shows), the page asked for is sent only when it
// or the language changed, and a view that could not be made leaves the
// section on its failure panel with the browser as the way to the site.

import { effectiveZoom } from '../frame/room.js';

const PAGES = { optimizer: '/zive-da/optimizer', sort: '/zive-da/optimizer#sort', pity: '/zive-da/optimizer#mercy' };

// The site page's path for a page name (the optimizer page when unlisted)
// in the page language.
export function sitePathFor(page, lang) {
  return (lang === 'en' ? '/en' : '') + (PAGES[page] || PAGES.optimizer);
}

// The box's rectangle in CSS pixels of the window's viewport, which is what
// the program places the view by. `scale` is how many viewport pixels one
// pixel of the box's client rectangle is (see rectScale). With `viewport`
// ({ w, h } in the same pixels) the rectangle is the part of the box inside
// it: at a large window scale the box runs past the window's bottom edge
// (the section scrolls), and a view placed past the window's edge is drawn
// shifted in it, away from the box.
export function boxRect(el, scale = 1, viewport = null) {
  const r = el.getBoundingClientRect();
  const f = Number.isFinite(scale) && scale > 0 ? scale : 1;
  let x0 = r.left * f, y0 = r.top * f, x1 = x0 + r.width * f, y1 = y0 + r.height * f;
  if (viewport && viewport.w > 0 && viewport.h > 0) {
    x0 = Math.min(Math.max(x0, 0), viewport.w);
    y0 = Math.min(Math.max(y0, 0), viewport.h);
    x1 = Math.min(Math.max(x1, x0), viewport.w);
    y1 = Math.min(Math.max(y1, y0), viewport.h);
  }
  return { x: x0, y: y0, w: Math.max(1, x1 - x0), h: Math.max(1, y1 - y0) };
}

// The window scale is a CSS zoom of the page's root, and engines disagree on
// what a client rectangle under it is measured in: Chromium answers viewport
// pixels (the zoom is in them), WebKitGTK the zoomed element's own pixels (a
// box at viewport x 300 under a zoom of 1.5 answers 200). Which one holds is
// measured here each time rather than assumed: a hidden probe 100 px wide
// inside the element answers 100 × zoom in the first case and 100 in the
// second; the answer is the factor that turns the element's client
// rectangle into viewport pixels.
const PROBE_PX = 100;
const probes = new WeakMap();

export function rectScale(el) {
  let probe = probes.get(el);
  if (!probe || probe.parentElement !== el) {
    probe = document.createElement('div');
    probe.setAttribute('aria-hidden', 'true');
    probe.style.cssText = `position:absolute;left:0;top:0;width:${PROBE_PX}px;height:0;margin:0;padding:0;border:0;visibility:hidden;pointer-events:none`;
    el.appendChild(probe);
    probes.set(el, probe);
  }
  const measured = probe.getBoundingClientRect().width;
  if (!(measured > 0)) return 1;
  return (effectiveZoom(el) * PROBE_PX) / measured;
}

// env: { call(cmd, args) -> Promise, box() -> element, current() -> bool (the
// section is shown and no dialog is open), preview() -> bool, lang() -> text,
// panels(state) (state: 'wait', 'fail' or 'demo'), failed(reason),
// frame(fn) -> id (an animation frame), scale(element) -> number (optional,
// rectScale in the page; 1 without it), viewport() -> { w, h } (optional:
// the window's viewport in viewport pixels, which the rectangle keeps to) }
export function makeSiteHost(env) {
  const st = { sitePath: null, siteLang: null, failed: false, frame: 0, openReq: null, sent: '' };

  function sync() {
    if (st.frame) return;
    st.frame = env.frame(() => {
      st.frame = 0;
      const open = st.openReq;
      st.openReq = null;
      if (!env.current() || st.failed || env.preview()) return;
      const box = env.box();
      const rect = boxRect(box, env.scale ? env.scale(box) : 1, env.viewport ? env.viewport() : null);
      const key = [rect.x, rect.y, rect.w, rect.h].join(',');
      if (open) {
        st.sent = key;
        env.call('optimizer_open', { rect, path: open.path }).then(
          () => sync(),
          (reason) => {
            st.sent = '';
            st.failed = true;
            env.panels('fail');
            env.failed(reason);
          },
        );
      } else if (key !== st.sent) {
        st.sent = key;
        env.call('optimizer_bounds', { rect }).catch(() => {
          st.sent = '';
        });
      }
    });
  }

  function show(page) {
    const lang = env.lang();
    const name = page || st.sitePath || 'optimizer';
    const changed = name !== st.sitePath || lang !== st.siteLang;
    st.sitePath = name;
    st.siteLang = lang;
    if (env.preview()) return env.panels('demo');
    env.panels(st.failed ? 'fail' : 'wait');
    if (st.failed) return;
    const path = changed ? sitePathFor(name, lang) : null;
    st.openReq = path === null && st.openReq ? st.openReq : { path };
    sync();
  }

  function hide() {
    st.openReq = null;
    if (!env.preview()) env.call('optimizer_hide').catch(() => {});
  }

  return { show, hide, sync, page: () => st.sitePath || 'optimizer', state: st };
}
