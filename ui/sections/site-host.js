// The site view's host: the native view "optimizer" lies exactly over the
// box #sitebox of the optimizer section. This keeps it there: the box's
// rectangle goes to the program at most once per animation frame and only
// when it changed, an open request always carries the rectangle (so the
// view is placed before it shows), the page asked for is sent only when it
// or the language changed, and a view that could not be made leaves the
// section on its failure panel with the browser as the way to the site.

const PAGES = { optimizer: '/zive-da/optimizer', sort: '/zive-da/optimizer#sort', pity: '/zive-da/optimizer#mercy' };

// The site page's path for a page name (the optimizer page when unlisted)
// in the page language.
export function sitePathFor(page, lang) {
  return (lang === 'en' ? '/en' : '') + (PAGES[page] || PAGES.optimizer);
}

// The box's client rectangle in CSS pixels (the page zoom is in them already).
export function boxRect(el) {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, w: Math.max(1, r.width), h: Math.max(1, r.height) };
}

// env: { call(cmd, args) -> Promise, box() -> element, current() -> bool (the
// section is shown and no dialog is open), preview() -> bool, lang() -> text,
// panels(state) (state: 'wait', 'fail' or 'demo'), failed(reason),
// frame(fn) -> id (an animation frame) }
export function makeSiteHost(env) {
  const st = { sitePath: null, siteLang: null, failed: false, frame: 0, openReq: null, sent: '' };

  function sync() {
    if (st.frame) return;
    st.frame = env.frame(() => {
      st.frame = 0;
      const open = st.openReq;
      st.openReq = null;
      if (!env.current() || st.failed || env.preview()) return;
      const rect = boxRect(env.box());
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
