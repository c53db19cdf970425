export enum AppPath {
  Home = 'home',
  Admin = 'admin',
}
