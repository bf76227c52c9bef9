// Mithören switched as globalThis.sorvelMonitor says, once the input's
// sound arrives; answers whether the microphone now reaches the output.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
if (!(await until(() => document.body.dataset.input === 'open', 20000))) throw new Error(`no input: ${toastTexts().join(' | ')}`);
if (!(await until(() => $('input-peak').textContent !== '−∞ dBFS', 30000))) throw new Error('the input delivers nothing');
setOption('monitor-input', Boolean(globalThis.sorvelMonitor));
return { monitored: state.input.monitored, checked: $('monitor-input').checked };
