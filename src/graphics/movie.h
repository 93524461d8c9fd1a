#pragma once

// A movie that plays from a file onto canvases. Decoding arrives with the movie layer; until
// then no movie opens and the device's set of movies stays empty.
class Movie {
 public:
  Movie() = default;
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;
};
