#include "gtk/app/application.hpp"

int main(int argc, char** argv) { return sorvel::gtk::runApplication(argc, argv); }
