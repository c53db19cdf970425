import { NgModule } from '@angular/core';
import { BrowserModule } from '@angular/platform-browser';
import { HttpClientModule } from '@angular/common/http';
import { AppRoutingModule } from './app-routing.module';
import { AppComponent } from './app.component';
import { HomeComponent } from './home.component';
import { UserCardComponent } from './user-card/user-card.component';
import { HighlightDirective } from './highlight.directive';
import { ShortDatePipe } from './short-date.pipe';
import { UserService } from './user.service';

@NgModule({
  declarations: [AppComponent, HomeComponent, UserCardComponent, HighlightDirective, ShortDatePipe],
  imports: [BrowserModule, HttpClientModule, AppRoutingModule],
  providers: [UserService],
  bootstrap: [AppComponent],
})
export class AppModule {}
