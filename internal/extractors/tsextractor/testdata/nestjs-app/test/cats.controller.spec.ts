import { Controller, Get } from '@nestjs/common';

@Controller('fake')
export class FakeController {
  @Get()
  list() {}
}
