import { Home } from "./home";
import { Panel } from "./panel";

new Panel();
new Home();
