import { invoke } from './ipc';

export const relaunch = () => invoke<null>('plugin:process|restart');
export const exit = (code = 0) => invoke<null>('plugin:process|exit', { code });
