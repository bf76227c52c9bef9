// Turning audio and video files into takes.

import { audioContext } from './audio.js';
import { nextTakeName } from './messages.js';
import { state } from './studio-state.js';
import { addTake } from './takes-list.js';
import { showError, showToast } from './toast.js';
import { wavSampleRate } from './wav.js';

// Imports each file as a take; problems are shown per file and never stop the rest.
export async function importFiles(files) {
  for (const file of files) {
    const label = `„${file.name}“`;
    if (!file.size) {
      showError(`${label} ist leer.`);
      continue;
    }
    let decoded;
    try {
      // Start the shared context before any decode (see audio.js).
      await audioContext().catch(() => {});
      const bytes = await file.arrayBuffer();
      const context = new OfflineAudioContext(1, 1, wavSampleRate(bytes) || 48000);
      decoded = await context.decodeAudioData(bytes);
    } catch {
      showError(`${label} ist keine lesbare Audio- oder Videodatei.`);
      continue;
    }
    if (!decoded.length) {
      showError(`${label} enthält keinen Ton.`);
      continue;
    }
    const channels = [];
    for (let c = 0; c < decoded.numberOfChannels; c++) channels.push(new Float32Array(decoded.getChannelData(c)));
    const name = file.name.replace(/\.[^.]+$/, '') || nextTakeName(state.takes.map((t) => t.name));
    await addTake(name, channels, decoded.sampleRate);
    showToast(`${label} importiert.`, 'ok');
  }
}
