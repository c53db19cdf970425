<?php

use App\Http\Controllers\PhotoController;
use App\Http\Controllers\UserController;
use Illuminate\Support\Facades\Route;

Route::get('/', fn () => view('welcome'));

Route::resource('photos', PhotoController::class);
Route::resource('photos.comments', CommentController::class)->except(['create', 'edit'])->shallow();
Route::resource('user-profiles', 'ProfileController', ['parameters' => ['user-profiles' => 'profile'], 'only' => ['show']]);

Route::prefix('account')->group(function () {
    Route::get('/settings', [UserController::class, 'edit'])->name('account.settings');
});

Route::controller(UserController::class)->group(function () {
    Route::post('/users/{user}', 'update');
});

Route::namespace('Legacy')->group(function () {
    Route::get('/old', 'OldController@index');
});

Route::group(['prefix' => 'beta', 'as' => 'beta.'], function () {
    Route::match(['get', 'post'], '/search', [UserController::class, 'search']);
});

Route::prefix('admin')->group(function () {
    require __DIR__.'/admin.php';
});

require __DIR__.'/loop_a.php';
