import { Controller, Get, Head } from '@nestjs/common';

@Controller({ path: 'health', host: 'internal' })
export class HealthController {
  @Get()
  @Head()
  check() { return 'ok'; }
}
