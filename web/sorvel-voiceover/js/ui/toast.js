// In-page messages, in their own area of the layout (never over the editor).
// Errors stay until dismissed, at most MAX_ERRORS of them (a new one pushes
// out the oldest); notes fade after a while. At most MAX_TOASTS are shown: a
// new one pushes out the oldest note, or the oldest error when only errors
// are left.

export const MAX_TOASTS = 6;
export const MAX_ERRORS = 3;
const NOTE_MS = 6000;

const box = () => document.getElementById('toasts');

// Closing a message that holds the focus hands it to a neighbouring message,
// or back to where it was before the messages got it.
let focusBefore = null;
document.addEventListener('focusin', (e) => {
  const area = box();
  if (area && !area.contains(e.target)) focusBefore = e.target;
});

function dismiss(toast) {
  if (!toast.isConnected) return;
  const hadFocus = toast.contains(document.activeElement);
  const neighbour = toast.nextElementSibling || toast.previousElementSibling;
  toast.remove();
  if (!hadFocus) return;
  const next = neighbour && neighbour.querySelector('button');
  const back = focusBefore && focusBefore.isConnected && !focusBefore.disabled ? focusBefore : null;
  const target = next || back;
  if (target) target.focus();
}

export function showToast(text, kind = 'info') {
  const area = box();
  const toast = document.createElement('div');
  toast.className = `toast ${kind}`;
  toast.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  const p = document.createElement('p');
  p.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'small';
  close.textContent = 'OK';
  close.setAttribute('aria-label', 'Meldung schließen');
  close.addEventListener('click', () => dismiss(toast));
  toast.append(p, close);
  area.append(toast);
  area.scrollTop = area.scrollHeight; // the newest stays in sight when the area scrolls
  const older = [...area.querySelectorAll(':scope > .toast')].filter((t) => t !== toast);
  const olderErrors = older.filter((t) => t.classList.contains('error'));
  if (kind === 'error' && olderErrors.length >= MAX_ERRORS) dismiss(olderErrors[0]);
  else if (older.length >= MAX_TOASTS) dismiss(older.find((t) => !t.classList.contains('error')) || older[0]);
  if (kind !== 'error') setTimeout(() => dismiss(toast), NOTE_MS);
  return toast;
}

export const showError = (text) => showToast(text, 'error');
