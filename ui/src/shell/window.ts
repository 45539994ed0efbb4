import { invoke } from './ipc';

export const startDragging = () => invoke<null>('plugin:window|start_dragging');
export const toggleMaximize = () => invoke<null>('plugin:window|internal_toggle_maximize');
