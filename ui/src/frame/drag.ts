import type { MouseEvent } from 'react';
import { startDragging, toggleMaximize } from '../shell/window';

// Only a press on the marked element itself counts, not on its children (logo, names).
export const dragHandlers = {
  onMouseDown(e: MouseEvent) {
    if (e.button === 0 && e.target === e.currentTarget) void startDragging().catch(() => {});
  },
  onDoubleClick(e: MouseEvent) {
    if (e.target === e.currentTarget) void toggleMaximize().catch(() => {});
  },
};
