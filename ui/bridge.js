// The page side of the bridge between the pages and the program.
//
// The program (its web views) and the browser test host (over HTTP) both put
// one object on the window before any page script runs:
//
//   window.qzBridge = {
//     label,                     // "main" or "overlay": the window this page is in
//     invoke(cmd, args),         // -> Promise: resolves with the command's JSON answer,
//                                //    rejects with a plain string (never an Error object)
//     listen(event, handler),    // handler(payload) for every native or page event of
//                                //    that name; returns a function that stops listening
//     emit(event, payload),      // a page event to the pages of every window
//                                //    (the sending page included); returns nothing
//     openUrl(url),              // -> Promise: opens an http or https link in the system
//                                //    browser; rejects with the reason (another scheme,
//                                //    no browser could be started)
//   };
//
// Both transports carry one envelope per call: {"cmd", "args", "label"} out and
// {"ok": true, "value"} or {"ok": false, "error": text} back.
// Without the object the page runs in its preview mode with sample data.

export function getBridge() {
  const b = typeof window !== 'undefined' ? window.qzBridge : undefined;
  return b && typeof b.invoke === 'function' ? b : null;
}

// A rejection as the text the user may see: the bridge rejects with strings,
// but a broken transport could still throw an Error.
export function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// The program answers a page's calls on several threads, so the answer of a
// later call can come before an earlier one's; and where it announces a
// change (the spending limit's "spend-limit"), it does so before it answers
// the call that made it. A page takes a state from an answer only when no
// later call of the same kind was answered and nothing was announced since
// the call was made: an older state never paints over a newer one. `made()`
// numbers a call as it is made; `fresh(n)` says whether the answer of call n
// is still the newest; `announced()` is called for each announcement taken.
export function answerOrder() {
  let made = 0;
  let taken = 0;
  return {
    made: () => ++made,
    fresh(n) {
      if (n <= taken) return false;
      taken = n;
      return true;
    },
    announced() {
      taken = made;
    },
  };
}
