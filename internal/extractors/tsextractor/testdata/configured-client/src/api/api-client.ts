import axios, { AxiosRequestConfig } from 'axios';

export interface SendOptions extends AxiosRequestConfig {
  verb?: string;
}

// The wrapper every service of the shop goes through.
export class ApiClient {
  constructor(private readonly baseURL: string) {}

  get<T>(path: string, options?: AxiosRequestConfig): Promise<T> {
    return axios.request<T>({ ...options, baseURL: this.baseURL, url: path }).then((r) => r.data);
  }

  send<T>(service: string, path: string, options: SendOptions = {}): Promise<T> {
    return fetch(`/${service}${path}`, { method: options.verb ?? 'POST' }).then((r) => r.json());
  }
}
