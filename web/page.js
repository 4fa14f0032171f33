// page.js - the page: documents in, their forms out, nothing sent anywhere.
//
// Documents come from the file input, from a drop, or from the address
// (index.html?open=NAME, a file served beside the page). Each is handed to
// the worker (worker.js), which identifies it as `plumar identify` does and
// converts it unless it is refused, and sends back its kind, how surely and
// why, and what the conversion says of it. Its forms are those of the
// program's form table, each made by the worker when it is asked for, with
// the options chosen here for the forms that take them, and downloaded
// under the names `plumar convert -r -d` would give them. The page lists
// the documents with a button or a link for each form, and shows the one
// being read.
'use strict';

// The page's words for the forms' options of the table, by their names.
const OPTION_LABELS = {
  layout: 'Text as it stood on screen: tabs, margins and centring as spaces',
  crlf: 'Text with CR LF line ends',
  'html-lang': 'Language the HTML page declares',
  font: 'Font of the word-processor documents',
  page: 'Page size of the word-processor documents',
};
const VIEWED = { html: 'page', text: 'text', codes: 'codes' }; // the forms the viewer shows, in its words
// Larger than these, a form is not shown on the page unless asked for: a
// browser lays out a page of many megabytes slowly, and the download holds it all.
const PAGE_LIMIT = 16 * 1024 * 1024;
const PLAIN_LIMIT = 4 * 1024 * 1024;

const documents = new Map();
let catalogue = null;
let nextId = 1;
let reading = null; // the document shown
let readingForm = 'html';
let showLarge = false;

const $ = (id) => document.getElementById(id);

function sizeInWords(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

function announce(message) {
  $('announce').textContent = message;
}

function element(tag, properties, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, properties);
  for (const c of children) e.append(c);
  return e;
}

function formNamed(name) {
  return catalogue.forms.find((f) => f.name === name);
}

// --- The forms' options ---------------------------------------------------------

// What the forms' options are set to, by their names: the controls' values
// ('' for a text or a choice at its default).
function chosenOptions() {
  const chosen = {};
  for (const o of catalogue.options) {
    const control = $(`option-${o.name}`);
    if (control) chosen[o.name] = o.value === 'none' ? control.checked : control.value.trim();
  }
  return chosen;
}

// The options that `form` takes, as they are set: what a made form is kept by.
function optionsOf(form) {
  const chosen = chosenOptions();
  const taken = {};
  for (const name of formNamed(form).options) taken[name] = chosen[name];
  return taken;
}

function keyOf(form) {
  return JSON.stringify(optionsOf(form));
}

// A control for each option of the table that a form of this build takes,
// with the forms it goes with; and the forms this build lacks, with why.
function showOptions() {
  const controls = [];
  const inBuild = catalogue.forms.filter((f) => f.inBuild);
  for (const o of catalogue.options) {
    const forms = inBuild.filter((f) => f.options.includes(o.name)).map((f) => f.name);
    if (forms.length === 0) continue;
    const id = `option-${o.name}`;
    const label = element('label', { htmlFor: id }, `${OPTION_LABELS[o.name] || o.name} (${forms.join(', ')})`);
    let control;
    if (o.value === 'none') {
      control = element('input', { type: 'checkbox', id });
    } else if (o.value === 'choice') {
      control = element('select', { id });
      for (const c of o.choices) control.append(element('option', { value: c, selected: c === o.default }, c));
    } else {
      control = element('input', { type: 'text', id, placeholder: o.default, spellcheck: false });
    }
    control.dataset.option = o.name;
    control.addEventListener('change', optionsChanged);
    controls.push(element('p', {}, ...(o.value === 'none' ? [control, label] : [label, control])));
  }
  const lacking = catalogue.forms.filter((f) => !f.inBuild);
  if (lacking.length > 0) {
    const words = lacking.map((f) => `${f.name}: not in this build (it has no ${f.missing}); ${f.like} is`);
    controls.push(element('p', { id: 'not-in-build' }, words.join('. ')));
  }
  $('options').replaceChildren(...controls);
}

// A form made with options since changed is made again when next asked for.
function optionsChanged() {
  for (const doc of documents.values()) {
    for (const form of Object.keys(doc.made || {})) {
      if (doc.made[form].key !== keyOf(form)) forgetForm(doc, form);
    }
  }
  if (reading && VIEWED[readingForm]) showForm();
}

// --- The list of documents --------------------------------------------------------

function addRow(doc) {
  $('none').hidden = true;
  $('list').hidden = false;
  $('clear').hidden = false;
  const row = element('tr');
  row.dataset.name = doc.name;
  row.dataset.state = 'waiting';
  const name = element('th', { scope: 'row' }, doc.name);
  const kind = element('td');
  const certainty = element('td');
  const progress = element('progress', { max: 100, value: 0 });
  progress.setAttribute('aria-label', `Progress of ${doc.name}`);
  const statusText = element('span', { className: 'status' }, 'Waiting');
  const warnings = element('ul', { className: 'warnings' });
  const status = element('td', {}, statusText, progress, warnings);
  const downloads = element('td');
  const read = element('td');
  row.append(name, kind, certainty, status, downloads, read);
  $('rows').append(row);
  doc.cells = { row, kind, certainty, status, statusText, progress, warnings, downloads, read };
}

// The names the documents download under, asked again whenever the list changes.
function askNames() {
  if (worker === null) return;
  const held = [...documents.values()].filter((d) => d.file);
  worker.postMessage({ type: 'names', ids: held.map((d) => d.id), names: held.map((d) => d.name) });
}

function takeNames(m) {
  m.ids.forEach((id, i) => {
    const doc = documents.get(id);
    if (!doc) return;
    doc.names = {};
    for (const form of Object.keys(m.names)) doc.names[form] = m.names[form][i];
    for (const link of doc.cells.downloads.querySelectorAll('a[data-form]')) link.download = doc.names[link.dataset.form];
  });
}

function forgetForm(doc, form) {
  const made = doc.made && doc.made[form];
  if (!made) return;
  URL.revokeObjectURL(made.url);
  delete doc.made[form];
  const item = doc.cells.downloads.querySelector(`li[data-form="${form}"]`);
  if (item) item.replaceChildren(formButton(doc, form));
}

function forgetForms(doc) {
  for (const form of Object.keys(doc.made || {})) URL.revokeObjectURL(doc.made[form].url);
  doc.made = {};
}

function convert(doc) {
  forgetForms(doc);
  doc.converted = false;
  const c = doc.cells;
  c.row.dataset.state = 'waiting';
  c.statusText.textContent = 'Waiting';
  c.progress.hidden = false;
  c.progress.value = 0;
  c.warnings.replaceChildren();
  c.downloads.replaceChildren();
  c.read.replaceChildren();
  if (worker === null) {
    c.row.dataset.state = 'failed';
    c.progress.hidden = true;
    c.statusText.textContent = 'Not converted: the converter did not start.';
    return;
  }
  worker.postMessage({
    type: 'convert', id: doc.id, file: doc.file, name: doc.name, codePage: $('code-page').value,
    kind: doc.forcedKind,
  });
}

function addDocument(file, name) {
  const doc = { id: nextId++, file, name: name || file.name, forcedKind: null, detected: null, made: {} };
  documents.set(doc.id, doc);
  addRow(doc);
  convert(doc);
  askNames();
}

// A row for something that could not even be read.
function addFailure(name, message) {
  const doc = { id: nextId++, name };
  addRow(doc);
  doc.cells.row.dataset.state = 'failed';
  doc.cells.statusText.textContent = message;
  doc.cells.progress.hidden = true;
  announce(`${name}: ${message}`);
}

// The kind, with a choice of another one to convert the document as (the
// command line's --kind); a document taken for no kind can be converted so.
function kindCell(doc, answer) {
  const id = `kind-${doc.id}`;
  const label = element('label', { htmlFor: id, className: 'hidden-label' }, `Kind of ${doc.name}`);
  const select = element('select', { id });
  if (doc.detected < 0) select.append(element('option', { value: '-1', selected: answer.kind < 0 }, 'Not a Plumar document'));
  catalogue.kinds.forEach((k, i) => {
    select.append(element('option', { value: String(i), selected: i === answer.kind }, k.title));
  });
  select.addEventListener('change', () => {
    const chosen = Number(select.value);
    doc.forcedKind = chosen === doc.detected ? null : chosen;
    convert(doc);
  });
  const taken = doc.detected >= 0 ? `Taken for ${catalogue.kinds[doc.detected].title}: ` : '';
  const reason = element('span', { className: 'reason' }, `${taken}${doc.reason}`);
  return [label, select, reason];
}

// A form not made yet: asked for when its button is pressed.
function formButton(doc, form) {
  const f = formNamed(form);
  const button = element('button', { type: 'button' }, f.name);
  button.dataset.form = form;
  button.setAttribute('aria-label', `Make ${doc.name} as ${f.name} (${f.summary})`);
  button.addEventListener('click', () => askForm(doc, form));
  return button;
}

function formLink(doc, form) {
  const made = doc.made[form];
  const link = element('a', { href: made.url, download: doc.names?.[form] || '' }, `${form} (${sizeInWords(made.blob.size)})`);
  link.dataset.form = form;
  link.setAttribute('aria-label', `Download ${doc.name} as ${form} (${sizeInWords(made.blob.size)})`);
  return link;
}

function askForm(doc, form) {
  if (!doc.converted || doc.asked?.[form] === keyOf(form)) return;
  doc.asked = { ...doc.asked, [form]: keyOf(form) };
  const c = doc.cells;
  c.row.dataset.making = form;
  c.progress.hidden = false;
  c.progress.value = 0;
  worker.postMessage({ type: 'form', id: doc.id, form, key: keyOf(form), options: optionsOf(form), title: doc.name });
}

function formMade(m) {
  const doc = documents.get(m.id);
  if (!doc || !doc.converted) return;
  if (doc.asked) delete doc.asked[m.form];
  const c = doc.cells;
  delete c.row.dataset.making;
  c.progress.hidden = true;
  if (!m.blob) {
    c.statusText.textContent = `Its ${m.form} was not made: ${m.message}`;
    announce(`${doc.name}: its ${m.form} was not made: ${m.message}`);
    return;
  }
  if (m.key !== keyOf(m.form)) return; // the options changed meanwhile: made again when next asked for
  forgetForm(doc, m.form);
  doc.made[m.form] = { key: m.key, blob: m.blob, url: URL.createObjectURL(m.blob) };
  const item = c.downloads.querySelector(`li[data-form="${m.form}"]`);
  const link = formLink(doc, m.form);
  const focused = item && item.contains(document.activeElement);
  if (item) item.replaceChildren(link);
  if (focused) link.focus();
  c.statusText.textContent = doc.statusWords;
  announce(`${doc.name}: its ${m.form} is made (${sizeInWords(m.blob.size)}).`);
  if (reading === doc && readingForm === m.form) showForm();
}

function done(answer) {
  const doc = documents.get(answer.id);
  if (!doc) return;
  const c = doc.cells;
  if (doc.forcedKind === null) {
    doc.detected = answer.kind;
    doc.reason = answer.reason;
  }
  c.progress.hidden = true;
  c.kind.replaceChildren(...kindCell(doc, answer));
  c.certainty.textContent = answer.certainty;
  c.row.dataset.certainty = answer.certainty;
  c.warnings.replaceChildren(...answer.warnings.map((w) => element('li', {}, `warning: ${w}`)));
  if (!answer.converted) {
    c.row.dataset.state = 'failed';
    c.statusText.textContent = answer.message;
    announce(`${doc.name}: ${answer.message}`);
    if (reading === doc) closeViewer();
    return;
  }
  doc.converted = true;
  const title = catalogue.kinds[answer.kind].title;
  const list = element('ul', { className: 'downloads' });
  for (const f of catalogue.forms) {
    if (!f.inBuild) continue;
    const item = element('li', {}, formButton(doc, f.name));
    item.dataset.form = f.name;
    list.append(item);
  }
  c.downloads.replaceChildren(list);
  const button = element('button', { type: 'button', className: 'read' }, 'Read');
  button.setAttribute('aria-label', `Read ${doc.name}`);
  button.addEventListener('click', () => openViewer(doc, true));
  c.read.replaceChildren(button);
  c.row.dataset.state = 'converted';
  doc.statusWords = `Converted as ${title} (${sizeInWords(answer.size)}; its stream ${sizeInWords(answer.streamSize)})`;
  c.statusText.textContent = doc.statusWords;
  announce(`${doc.name}: converted as ${title}${answer.warnings.length > 0 ? ', with warnings' : ''}.`);
  if (reading === doc) showForm();
}

function progress(message) {
  const doc = documents.get(message.id);
  if (!doc) return;
  const c = doc.cells;
  if (message.phase === 'convert') {
    c.row.dataset.state = 'converting';
    c.statusText.textContent = 'Converting…';
  } else {
    c.statusText.textContent = `Making its ${message.phase}…`;
  }
  c.progress.value = Math.round((message.total > 0 ? message.done / message.total : 1) * 100);
}

// --- The viewer -------------------------------------------------------------------

function closeViewer() {
  reading = null;
  $('viewer').hidden = true;
  $('page').removeAttribute('src');
}

function openViewer(doc, moveFocus) {
  reading = doc;
  showLarge = false;
  $('viewer').hidden = false;
  $('viewer-title').textContent = `Reading ${doc.name}`;
  showForm();
  if (moveFocus) $('viewer-title').focus();
}

// Shows the form read, made first when it is not (or not with the options
// set now).
async function showForm() {
  const doc = reading;
  if (!doc || !doc.converted) return;
  for (const b of document.querySelectorAll('.forms button')) {
    b.setAttribute('aria-pressed', String(b.dataset.form === readingForm));
  }
  const note = $('viewer-note');
  const page = $('page');
  const plain = $('plain');
  $('show-anyway').hidden = true;
  const made = doc.made[readingForm];
  if (!made || made.key !== keyOf(readingForm)) {
    page.hidden = true;
    plain.hidden = true;
    note.textContent = `Making its ${VIEWED[readingForm]}…`;
    note.hidden = false;
    askForm(doc, readingForm);
    return;
  }
  note.hidden = true;
  const blob = made.blob;
  if (readingForm === 'html') {
    plain.hidden = true;
    if (blob.size > PAGE_LIMIT && !showLarge) {
      page.hidden = true;
      page.removeAttribute('src');
      note.textContent = `Its page is ${sizeInWords(blob.size)}: download it to open it in a tab of its own, or show it here, which may take a while.`;
      note.hidden = false;
      $('show-anyway').hidden = false;
      return;
    }
    page.hidden = false;
    page.title = `The page of ${doc.name}`;
    if (page.getAttribute('src') !== made.url) page.src = made.url;
    return;
  }
  page.hidden = true;
  page.removeAttribute('src');
  plain.hidden = false;
  plain.setAttribute('aria-label', `The ${VIEWED[readingForm]} of ${doc.name}`);
  const shown = await blob.slice(0, PLAIN_LIMIT).text();
  if (reading !== doc) return;
  plain.textContent = shown;
  if (blob.size > PLAIN_LIMIT) {
    note.textContent = `The first ${sizeInWords(PLAIN_LIMIT)} of ${sizeInWords(blob.size)} are shown; the download holds it all.`;
    note.hidden = false;
  }
}

// Lets go of every document and its forms; one still converting is dropped
// when its answer comes.
function forgetAll() {
  for (const doc of documents.values()) forgetForms(doc);
  if (worker !== null) worker.postMessage({ type: 'forget', ids: [...documents.keys()] });
  documents.clear();
  closeViewer();
  $('rows').replaceChildren();
  $('list').hidden = true;
  $('clear').hidden = true;
  $('none').hidden = false;
  announce('Every document is forgotten.');
  $('files').focus();
}

function openFiles(files) {
  for (const file of files) addDocument(file);
}

// The last name of a URL's path, its escapes decoded; as it stands when
// they are not escapes of UTF-8 (bad%E9.doc).
function fileNameOf(url) {
  const last = url.pathname.slice(url.pathname.lastIndexOf('/') + 1);
  try {
    return decodeURIComponent(last);
  } catch (e) {
    return last;
  }
}

// index.html?open=NAME (several times for several): files served beside the
// page. Only this page's own site is asked. A '%' in NAME that starts no
// escape is itself: ?open=100%25.doc opens 100%.doc.
async function openByAddress(name) {
  let url;
  try {
    url = new URL(name.replace(/%(?![0-9A-Fa-f]{2})/g, '%25'), location.href);
  } catch (e) {
    addFailure(name, 'Not opened: this is not a file name.');
    return;
  }
  const shownName = fileNameOf(url) || name;
  if (url.origin !== location.origin) {
    addFailure(name, 'Not opened: only a file served beside this page can be opened by its address.');
    return;
  }
  try {
    const response = await fetch(url);
    if (!response.ok) {
      addFailure(shownName, `Not opened: the server answered ${response.status} ${response.statusText}.`.replace(' .', '.'));
      return;
    }
    const blob = await response.blob();
    addDocument(new File([blob], shownName), shownName);
  } catch (e) {
    addFailure(shownName, `Not opened: ${e.message}.`);
  }
}

function broken(message) {
  announce(message);
  document.body.dataset.ready = 'broken';
}

// A browser starts no worker for a page opened from a file: the page must
// come from a web server, any static one.
let worker = null;
try {
  worker = new Worker('worker.js');
} catch (e) {
  broken(location.protocol === 'file:'
    ? 'The converter cannot start on a page opened as a file: serve this folder with a web server (any static one, such as python3 -m http.server) and open the page from there.'
    : `The converter could not start: ${e.message}`);
}

// A document the worker could not convert at all: no kind to show.
function notConverted(id, message) {
  const doc = documents.get(id);
  if (!doc) return;
  doc.converted = false;
  doc.cells.row.dataset.state = 'failed';
  doc.cells.progress.hidden = true;
  doc.cells.statusText.textContent = `Not converted: ${message}`;
  announce(`${doc.name}: not converted: ${message}`);
}

function answer(event) {
  const m = event.data;
  switch (m.type) {
    case 'ready': {
      catalogue = m;
      const select = $('code-page');
      const chosen = select.value;
      select.replaceChildren(...m.codePages.map((p) => element('option', { value: p.name }, `${p.name}: ${p.title}`)));
      if (chosen) select.value = chosen;
      select.disabled = m.codePages.length === 0;
      showOptions();
      document.body.dataset.ready = 'true';
      break;
    }
    case 'broken': broken(`The converter could not start: ${m.message}`); break;
    case 'progress': progress(m); break;
    case 'unread': notConverted(m.id, m.message); break;
    case 'done': done(m); break;
    case 'form': formMade(m); break;
    case 'names': takeNames(m); break;
    case 'failed':
      // The program stopped and started anew: every stream it kept is gone.
      for (const doc of documents.values()) {
        if (doc.converted && doc.id !== m.id) notConverted(doc.id, 'the converter stopped: open it again');
      }
      notConverted(m.id, `the converter stopped (${m.message})`);
      break;
    default: break;
  }
}

if (worker !== null) {
  worker.onmessage = answer;
  worker.onerror = (event) => broken(`The converter could not start: ${event.message || 'its worker failed'}`);
}

$('files').addEventListener('change', (event) => {
  openFiles(event.target.files);
  event.target.value = '';
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  openFiles(event.dataTransfer.files);
});
// A file dropped beside the box is not opened by the browser in place of the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

for (const b of document.querySelectorAll('.forms button')) {
  b.addEventListener('click', () => {
    readingForm = b.dataset.form;
    showLarge = false;
    showForm();
  });
}
$('clear').addEventListener('click', forgetAll);
$('show-anyway').addEventListener('click', () => {
  showLarge = true;
  showForm();
});

for (const name of new URLSearchParams(location.search).getAll('open')) openByAddress(name);
