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
