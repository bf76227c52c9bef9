// In-page messages. Errors stay until dismissed; notes fade after a while.

const box = () => document.getElementById('toasts');

export function showToast(text, kind = 'info') {
  const toast = document.createElement('div');
  toast.className = `toast ${kind}`;
  toast.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  const p = document.createElement('p');
  p.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'small';
  close.textContent = 'OK';
  close.addEventListener('click', () => toast.remove());
  toast.append(p, close);
  box().append(toast);
  if (kind !== 'error') setTimeout(() => toast.remove(), 6000);
  return toast;
}

export const showError = (text) => showToast(text, 'error');
