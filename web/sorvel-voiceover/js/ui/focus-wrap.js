// Tab past the last control (or Shift+Tab before the first) would hand the
// focus from the page to the window's menu bar, where the studio loses it;
// here it wraps around instead. An open dialog keeps the focus inside itself.

const TABBABLE = 'a[href], button, input, select, textarea, [tabindex]';

function tabbables(scope) {
  return [...scope.querySelectorAll(TABBABLE)].filter(
    (el) => !el.disabled && el.tabIndex >= 0 && !el.closest('[hidden]') && el.getClientRects().length > 0,
  );
}

export function keepFocusInPage() {
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
    const scope = document.querySelector('.overlay:not([hidden])') || document;
    const items = tabbables(scope);
    if (!items.length) return;
    const at = items.indexOf(document.activeElement);
    let next = null;
    if (e.shiftKey && at <= 0) next = items[items.length - 1];
    else if (!e.shiftKey && (at === items.length - 1 || (at < 0 && scope !== document))) next = items[0];
    if (!next) return;
    e.preventDefault();
    next.focus();
  });
}
