import logoUrl from '../assets/logo.png';

export { logoUrl };
